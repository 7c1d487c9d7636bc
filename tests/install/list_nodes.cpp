// Lists the node names of an HDF5 file through the installed C++ interface,
// then the extents and last value of its /data.
#include <iostream>

#include <qvcore.hpp>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  initialiseLibrary();
  setDebugLevel(0);
  try {
    qv::NodeList list = qv::scan(argv[1]);
    for (const QV_Node& node : list) std::cout << node.name << '\n';
    qv::fetch(list, "/data");
    qv::Values<float> data = qv::values<float>(list, "/data");
    std::cout << "/data " << data.extent(0) << " x " << data.extent(1) << ", last "
              << data[data.size() - 1] << '\n';
  } catch (const qv::Error& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}

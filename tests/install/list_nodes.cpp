// Lists the node names of an HDF5 file through the installed C++ package;
// given a dataset's name and a file as well, fetches the dataset (which
// reaches the chunk reader, its inflater and its threads) and writes its
// values to that file.
#include <fstream>
#include <iostream>

#include "qvcore.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  initialiseLibrary();
  setDebugLevel(0);
  QV_NodeList* list = scanFile(argv[1]);
  if (list == nullptr) return 1;
  for (int i = 0; i < list->nodeCount; ++i) std::cout << list->nodes[i]->name << '\n';
  int status = 0;
  if (argc == 4) {
    QV_Node* node = findNode(list, argv[2]);
    status = 1;
    if (node != nullptr && markNodeForFetch(list, argv[2]) && fetchMarkedNodeData(list)) {
      std::size_t points = 1;
      for (int d = 0; d < node->ndims; ++d) points *= static_cast<std::size_t>(node->dims[d]);
      std::ofstream out(argv[3], std::ios::binary);
      out.write(static_cast<const char*>(node->data),
                static_cast<std::streamsize>(points * node->elementSize));
      status = out ? 0 : 1;
    }
  }
  destroyNodeList(list);
  return status;
}

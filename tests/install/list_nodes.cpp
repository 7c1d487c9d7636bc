// Lists the node names of an HDF5 file through the installed C++ package.
#include <iostream>

#include "qvcore.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  initialiseLibrary();
  setDebugLevel(0);
  QV_NodeList* list = scanFile(argv[1]);
  if (list == nullptr) return 1;
  for (int i = 0; i < list->nodeCount; ++i) std::cout << list->nodes[i]->name << '\n';
  destroyNodeList(list);
  return 0;
}

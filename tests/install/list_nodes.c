/* Lists the node names of an HDF5 file through the installed C interface. */
#include <stdio.h>

#include <qvcore.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  initialiseLibrary();
  setDebugLevel(0);
  QV_NodeList* list = scanFile(argv[1]);
  if (list == NULL) return 1;
  for (int i = 0; i < list->nodeCount; ++i) printf("%s\n", list->nodes[i]->name);
  destroyNodeList(list);
  return 0;
}

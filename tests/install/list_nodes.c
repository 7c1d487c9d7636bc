/* Lists the node names of an HDF5 file through the installed C interface;
   given a dataset's name and a file as well, fetches the dataset (which
   reaches the chunk reader, its inflater and its threads) and writes its
   values to that file. */
#include <stdio.h>

#include <qvcore.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  initialiseLibrary();
  setDebugLevel(0);
  QV_NodeList* list = scanFile(argv[1]);
  if (list == NULL) return 1;
  for (int i = 0; i < list->nodeCount; ++i) printf("%s\n", list->nodes[i]->name);
  int status = 0;
  if (argc == 4) {
    QV_Node* node = findNode(list, argv[2]);
    FILE* out = fopen(argv[3], "wb");
    status = 1;
    if (node != NULL && out != NULL && markNodeForFetch(list, argv[2]) && fetchMarkedNodeData(list)) {
      size_t points = 1;
      for (int d = 0; d < node->ndims; ++d) points *= (size_t)node->dims[d];
      status = fwrite(node->data, node->elementSize, points, out) == points ? 0 : 1;
    }
    if (out != NULL) fclose(out);
  }
  destroyNodeList(list);
  return status;
}

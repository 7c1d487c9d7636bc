// Lists a file as qvshow does, either in this process or in a child under
// the sandbox, so that bench/sandbox/run.py can time what the child costs.
//
//   child_cost direct|child FILE
#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "nodes/nodes.h"
#include "read/read.h"
#include "sandbox/sandbox.h"

namespace {

int listFile(const char* fileName) {
  QV_NodeList* list = scanFile(fileName);
  if (list == nullptr) return 1;
  for (int i = 0; i < list->nodeCount; ++i) std::printf("%s\n", list->nodes[i]->name);
  destroyNodeList(list);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* fileName = argv[2];
  if (std::strcmp(argv[1], "direct") == 0) {
    initialiseLibrary();
    setDebugLevel(0);
    return listFile(fileName);
  }
  qvsandbox::ChildRun run;
  run.program = "child_cost";
  run.inputFile = fileName;
  run.readsValues = false;
  return qvsandbox::runInChild(run, [fileName] { return listFile(fileName); });
}

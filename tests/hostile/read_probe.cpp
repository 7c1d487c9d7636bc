// Runs the read path on one file and accounts for every HDF5 handle: scans
// the file, marks every node, fetches them all and releases the list.
//
//   hostile_read_probe FILE
//
// Exit status 0 when the fetch succeeded, 1 when the scan or the fetch
// failed, 3 when an HDF5 object or identifier was left open (printed).
// Kept a separate program so that a crash inside HDF5 ends only this run.
#include <cstdio>

#include "access/access.h"
#include "read/read.h"
#include "support/hdf5_objects.h"

namespace {

bool leftNothingOpen(const qvtest::OpenObjects& before, const char* after) {
  if (before.same()) return true;
  std::printf("after %s: %zd file objects and %ld identifiers open, %zd and %ld before\n", after,
              qvtest::openFileObjects(), qvtest::openIdentifiers(), before.fileObjects,
              before.identifiers);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  initialiseLibrary();
  setDebugLevel(0);
  qvtest::OpenObjects before;
  QV_NodeList* list = scanFile(argv[1]);
  if (!leftNothingOpen(before, "scanFile")) return 3;
  if (list == nullptr) return 1;
  markAllNodesForFetch(list);
  int fetched = fetchMarkedNodeData(list);
  destroyNodeList(list);
  if (!leftNothingOpen(before, "fetchMarkedNodeData and destroyNodeList")) return 3;
  return fetched != 0 ? 0 : 1;
}

// The reading programs do their HDF5 work in a child process under a
// sandbox, so that a crash or a hang inside HDF5 on a damaged or crafted
// file ends in one line that names the file, and so that such a file cannot
// make the reader run programs, open sockets or write where it should not.
#ifndef QV_TOOLS_SANDBOX_H
#define QV_TOOLS_SANDBOX_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvsandbox {

struct ChildRun {
  std::string program;    // starts the parent's report line
  std::string inputFile;  // the file the child reads, named in that line
  // The directory the child may create, write, truncate, remove and rename
  // regular files in (with those below it); none: it writes no file.
  std::optional<std::string> writableDirectory;
  bool debug = false;  // -d: debugging on in the child, and a word on each
                       // part of the sandbox the system refused
  // Where the outputs' symbolic links lead outside writableDirectory: a
  // directory, writable as writableDirectory is, or a device or pipe,
  // which the child may write in place.
  std::vector<std::string> linkedPlaces;
};

// Runs work in a child process and waits for it; the parent does no HDF5
// work. The child starts a session of its own (no controlling terminal),
// restricts itself (a CPU-time limit, a memory limit, no new privileges,
// Landlock on writing and on reading, the system-call filter), starts the
// library (initialiseLibrary and the debug level) and returns work()'s
// status from this call, to end as the program would. The parent returns
// the child's exit status; when the child failed after an allocation the
// memory limit refused, or was ended by a fault (a signal such as SIGSEGV,
// SIGSYS or SIGXCPU), it prints one line on standard error and returns 1.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to the parent go on to the
// child, which has ten seconds to remove its temporaries and end before it
// is killed; the parent then ends by the same signal, as it does when the
// child ends by one of those, SIGPIPE, SIGXFSZ or SIGKILL (a SIGKILL it did
// not pass on is named in a line first). A child that ends with status 0
// all the same (its work was done) ends the program with 0.
int runInChild(const ChildRun& run, const std::function<int()>& work);

}  // namespace qvsandbox

#endif

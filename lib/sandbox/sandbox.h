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
  bool debug = false;  // -d: debugging on in the child, and a word on each
                       // part of the sandbox the system refused
  // The files the child writes, each through a PendingOutput and
  // commitOutputs: the parent makes their temporaries (or opens the device
  // or pipe one names) before the child starts, the child writes through
  // the descriptors and opens no file for writing, and the parent puts them
  // in place once the child asked for it and ended with status 0.
  std::vector<std::string> outputs;
  // In the parent, with errno set, when the outputs could not be put in
  // place: says so as the program does and returns its status.
  std::function<int()> outputsNotPlaced;
  // In the parent, with errno set, when what the child wrote on standard
  // output could not be passed on (a full disk): says so as the program
  // does and returns its status. Without it the parent says so in a line
  // and returns 1.
  std::function<int()> standardOutputLost;
  // Whether the work reads datasets' values, which may come from the
  // external and virtual sources the foreign-data check accepts. A listing
  // reads none: its child may read the input file alone, and is spared the
  // walk of every dataset that finds those sources.
  bool readsValues = true;
  // Whether a status of 1 from a child that finished its outputs still has
  // them put in place: a file written whole that says something was left
  // out of it (the chunk references).
  bool keepsOutputsAtStatusOne = false;
  // Whether the child may start before the sources are scouted, kept to
  // the input file alone: work that writes nothing on standard output or
  // error before it reads values (one field's). A child that meets a
  // dataset whose values may come from other files ends there, and the
  // parent scouts and starts the work again; a file with no such dataset
  // is read without the scout's process.
  bool scoutsWhenSourcesMet = false;
  // Descriptors the child alone uses: the parent closes its copies once the
  // child has started, so that the reader of a pipe the child writes sees
  // its end as soon as the child closes it.
  std::vector<int> childOnlyDescriptors = {};
};

// Whether QV_MEMORY_LIMIT, QV_CPU_LIMIT, QV_TIME_LIMIT and QV_MEMORY_BUDGET
// are unset or hold values the programs can honour; for each that does
// not, one line starting with program names the setting and its range.
bool settingsHonoured(const std::string& program);

// Runs work in a child process and waits for it; the parent does no HDF5
// work. The child starts a session of its own (no controlling terminal),
// reads its standard input from /dev/null, dies with its parent, restricts
// itself (a CPU-time limit, a memory limit, no new privileges, Landlock on
// writing and on reading, the system-call filter), starts the
// library (initialiseLibrary and the debug level) and returns work()'s
// status from this call, to end as the program would. The parent returns
// the child's exit status; when the child failed after an allocation the
// memory limit refused, or was ended by a fault (a signal such as SIGSEGV,
// SIGSYS or SIGXCPU) or by the time limit the parent keeps, it prints one
// line on standard error and returns 1. The outputs' temporaries are
// removed unless the child asked for them to be put in place and ended
// with status 0. SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to the parent go
// on to the child, which has ten seconds to end before it is killed; the
// parent then ends by the same signal, as it does when the child ends by
// one of those, SIGPIPE, SIGXFSZ or SIGKILL (a SIGKILL it did not pass on
// is named in a line first). A child that ends with status 0 all the same
// (its work was done) ends the program with 0 once its outputs are in
// place. The settings are checked first (settingsHonoured): the status is
// 1 when one cannot be honoured. Where no child can be started, the run
// fails with a line.
int runInChild(const ChildRun& run, const std::function<int()>& work);

}  // namespace qvsandbox

#endif

// Runs a program (a built tool, h5dump, /usr/bin/python3) and collects its
// exit status and output.
#ifndef QV_TESTS_PROCESS_H
#define QV_TESTS_PROCESS_H

#include <string>
#include <vector>

namespace qvtest {

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  bool signaled = false; // ended by a signal
  std::string out;
  std::string err;
};

// What the program is denied, set in the child before it starts.
struct ChildLimits {
  long long fileSizeLimit = -1;       // bytes a file may grow to (RLIMIT_FSIZE); -1 leaves it
  bool fileSizeSignalIgnored = false; // a write past the limit then fails with EFBIG
                                      // instead of ending the program with SIGXFSZ
  bool permissionsEnforced = false;   // file permissions hold even for root (no capability
                                      // overrides them)
  long long cpuSoftSeconds = -1;      // the soft CPU-time limit (RLIMIT_CPU), the hard one left
                                      // as it is; -1 leaves both
};

// Runs argv[0] (looked up on PATH when it holds no "/") with the arguments,
// in directory cwd ("" for the current one), without a shell.
RunResult run(const std::vector<std::string>& argv, const std::string& cwd = "",
              const ChildLimits& limits = {});

// Starts argv[0] (a path) with the arguments in directory cwd without
// waiting for it: its standard output and error go to the files outFile
// and errFile (made anew, relative to cwd), SIGHUP, SIGINT, SIGTERM and
// SIGQUIT have their default actions, and no core file is written. Returns the
// process number (the caller waits for it), or -1.
int startProgram(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::string& outFile, const std::string& errFile);

// Full path of a built program, such as tool("qvshow").
std::string tool(const std::string& name);

// The Python interpreter that has h5py.
inline std::string pythonPath() { return QV_PYTHON; }

// Runs /usr/bin/python3 with the script file of tests/ and the arguments.
RunResult runPython(const std::string& script, const std::vector<std::string>& args,
                    const std::string& cwd = "");

}  // namespace qvtest

#endif

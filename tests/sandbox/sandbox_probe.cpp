// Runs one action in a child under the sandbox, as the reading programs do:
//
//   sandbox_probe ACTION INPUT [OUTPUT|-] [ARGUMENT...]
//
// INPUT is the file named in the report (and read by "read"); OUTPUT, when
// given, the file the parent opens for the child (written by "output").
// Actions:
//   read            prints INPUT's bytes
//   exec            runs /bin/true
//   socket          opens a socket
//   fork            makes another process
//   ptrace          asks to be traced by its parent
//   process_vm_readv  reads its own memory as another process's
//   threads         sums in an OpenMP loop and on a std::thread
//   write PATH      opens PATH for writing
//   truncate PATH   truncates PATH by name
//   rename OLD NEW  renames OLD to NEW
//   output TEXT     writes TEXT to OUTPUT and has it put in place
//   status N        ends with status N
//   raise SIGNAL    sends itself the signal of that number
//   spin            loops for ever
//   sleep           sleeps for ever
//   seccomp         prints the Seccomp line of its /proc status
//   crowd N         starts N threads that sleep, then waits for them
//   print OUT ERR   writes OUT's bytes to standard output, a byte at a
//                   time, and ERR's to standard error
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "atomic_output/pending_output.h"
#include "sandbox/sandbox.h"

namespace {

// Prints "done" or the reason the call failed; 0 or 1.
int outcome(bool done) {
  if (done) {
    std::puts("done");
    return 0;
  }
  std::printf("refused: %s\n", std::strerror(errno));
  return 1;
}

int sumOnThreads() {
  long sum = 0;
#pragma omp parallel for reduction(+ : sum) num_threads(4)
  for (int i = 1; i <= 1000; ++i) sum += i;
  long other = 0;
  std::thread worker([&other] { other = 21; });
  worker.join();
  std::printf("%ld %ld\n", sum, other * 2);
  return 0;
}

int writeOutput(const std::string& output, const std::string& text) {
  qvtools::PendingOutput file;
  std::FILE* stream = file.prepare(output) ? file.stream("w") : nullptr;
  if (stream == nullptr) return outcome(false);
  std::fputs(text.c_str(), stream);
  return outcome(qvtools::commitOutputs({&file}));
}

int act(const std::string& action, const std::string& input, const std::string& output,
        const std::vector<std::string>& args) {
  if (action == "read") {
    std::ifstream file(input, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fputs(bytes.c_str(), stdout);
    return file ? 0 : 1;
  }
  if (action == "exec") {
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    return outcome(false);
  }
  if (action == "socket") return outcome(socket(AF_UNIX, SOCK_STREAM, 0) >= 0);
  if (action == "fork") {
    pid_t child = fork();
    if (child == 0) _exit(0);
    return outcome(child > 0);
  }
  if (action == "ptrace") return outcome(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0);
  if (action == "process_vm_readv") {
    char from[8] = "memory";
    char to[8] = {};
    struct iovec local {to, sizeof to};
    struct iovec remote {from, sizeof from};
    return outcome(process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == sizeof to);
  }
  if (action == "threads") return sumOnThreads();
  if (action == "write") {
    std::FILE* file = std::fopen(args.at(0).c_str(), "w");
    if (file != nullptr) std::fclose(file);
    return outcome(file != nullptr);
  }
  if (action == "truncate") return outcome(truncate(args.at(0).c_str(), 0) == 0);
  if (action == "rename") return outcome(std::rename(args.at(0).c_str(), args.at(1).c_str()) == 0);
  if (action == "output") return writeOutput(output, args.at(0));
  if (action == "status") return std::atoi(args.at(0).c_str());
  if (action == "raise") return raise(std::atoi(args.at(0).c_str()));
  if (action == "spin") {
    for (volatile unsigned long turn = 0;; turn = turn + 1) {
    }
  }
  if (action == "sleep") {
    for (;;) pause();
  }
  if (action == "crowd") {
    std::vector<std::thread> crowd;
    for (int i = 0; i < std::atoi(args.at(0).c_str()); ++i) {
      crowd.emplace_back([] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    }
    for (std::thread& thread : crowd) thread.join();
    std::puts("done");
    return 0;
  }
  if (action == "print") {
    for (char byte : args.at(0)) {
      std::putchar(byte);
      std::fflush(stdout);
    }
    std::fputs(args.at(1).c_str(), stderr);
    return 0;
  }
  if (action == "seccomp") {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Seccomp:", 0) == 0) std::printf("%s\n", line.c_str());
    }
    return 0;
  }
  std::fprintf(stderr, "unknown action %s\n", action.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string action = argv[1];
  const std::string input = argv[2];
  std::vector<std::string> outputs;
  if (argc > 3 && std::strcmp(argv[3], "-") != 0) outputs.push_back(argv[3]);
  const std::string output = outputs.empty() ? "" : outputs[0];
  const std::vector<std::string> args(argv + (argc > 3 ? 4 : 3), argv + argc);
  auto notPlaced = [] {
    std::printf("not placed: %s\n", std::strerror(errno));
    return 1;
  };
  return qvsandbox::runInChild({"sandbox_probe", input, false, outputs, notPlaced, nullptr},
                               [&] { return act(action, input, output, args); });
}

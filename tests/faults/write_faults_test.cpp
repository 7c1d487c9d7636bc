// Every call that brings a program's output to the disk fails in turn (the
// write-fault shim, with ENOSPC and EIO by turns): each run either succeeds
// with an output that reads back exactly, or ends with status 1, the
// program's message and the system's reason under it, an existing output
// as it was, and no temporary left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::readFile;
using qvtest::RunResult;
using qvtest::ScratchDir;

// How a successful run's outputs are known to be right.
enum class Check {
  kHdf5Field,  // the one output holds the field, as h5py reads it
  kSameBytes,  // the outputs are those of the run without a fault
};

struct SweepCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;     // %OUT% stands for the output directory
  std::vector<std::string> outputs;  // names in the output directory
  bool existing;                     // the outputs are there before the run
  // The messages a failed run may give, "%REASON%" for the system's reason.
  std::vector<std::string> failures;
  Check check;
  bool writesInPlace = false;  // a failed run may leave a new output behind
};

std::string replaced(std::string text, const std::string& mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), by);
    at += by.size();
  }
  return text;
}

std::uint64_t readCounter(const std::string& path) {
  std::string bytes = readFile(path);
  std::uint64_t count = 0;
  if (bytes.size() >= sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
  return count;
}

class WriteFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    inputs_ = new ScratchDir("fault-inputs");
    RunResult made = qvtest::runPython("faults/make_fault_fields.py", {inputs_->path()});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }
  static std::string input(const std::string& name) { return inputs_->file(name); }

  // Runs the case with call number `at` failing with error (0: none fails).
  RunResult runFaulty(const SweepCase& c, std::uint64_t at, int error) {
    std::remove(counter().c_str());
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> argv{
        "/usr/bin/env",
        std::string("LD_PRELOAD=") + QV_WRITE_FAULT_SHIM,
        "QV_FAULT_AT=" + std::to_string(at),
        std::string("QV_FAULT_ERRNO=") + (error == EIO ? "EIO" : "ENOSPC"),
        "QV_FAULT_COUNTER=" + counter(),
        // The sanitizers' runtime wants to be loaded first; the shim keeps
        // out of its way.
        std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
        c.program};
    for (const std::string& arg : c.args) argv.push_back(replaced(arg, "%OUT%", outDir()));
    return qvtest::run(argv);
  }

  // The outputs as the run finds them: old contents, or none.
  void prepare(const SweepCase& c) {
    for (const std::string& name : c.outputs) {
      std::string path = outDir() + "/" + name;
      std::remove(path.c_str());
      if (c.existing) qvtest::writeFile(path, "the user's " + name + "\n");
    }
  }

  std::vector<std::string> outputBytes(const SweepCase& c) {
    std::vector<std::string> bytes;
    for (const std::string& name : c.outputs) bytes.push_back(readFile(outDir() + "/" + name));
    return bytes;
  }

  // Sweeps every call the run without a fault makes; returns the outputs of
  // that run.
  std::vector<std::string> sweep(const SweepCase& c) {
    SCOPED_TRACE(c.name);
    prepare(c);
    RunResult clean = runFaulty(c, 0, 0);
    EXPECT_EQ(clean.status, 0) << clean.err;
    const std::uint64_t calls = readCounter(counter());
    EXPECT_GT(calls, 0u);
    const std::vector<std::string> reference = outputBytes(c);
    const std::set<std::string> names(c.outputs.begin(), c.outputs.end());
    std::vector<std::string> written{outDir() + "/" + c.outputs[0]};
    if (c.check == Check::kHdf5Field) {
      written[0] = work_.file("ok-0.h5");
      std::rename((outDir() + "/" + c.outputs[0]).c_str(), written[0].c_str());
    }
    int failed = 0;
    for (std::uint64_t at = 1; at <= calls; ++at) {
      const int error = at % 2 == 1 ? ENOSPC : EIO;
      SCOPED_TRACE("call " + std::to_string(at) + " fails with " + std::strerror(error));
      prepare(c);
      RunResult run = runFaulty(c, at, error);
      if (run.status == 0) {
        if (c.check == Check::kSameBytes) {
          EXPECT_TRUE(outputBytes(c) == reference);
        } else {
          written.push_back(work_.file("ok-" + std::to_string(at) + ".h5"));
          std::rename((outDir() + "/" + c.outputs[0]).c_str(), written.back().c_str());
        }
        continue;
      }
      ++failed;
      EXPECT_EQ(run.status, 1);
      bool said = false;
      for (const std::string& failure : c.failures) {
        said = said || run.err == replaced(failure, "%REASON%", std::strerror(error));
      }
      EXPECT_TRUE(said) << run.err;
      std::set<std::string> left = qvtest::namesIn(outDir());
      for (const std::string& name : c.outputs) {
        std::string path = outDir() + "/" + name;
        if (c.existing) {
          EXPECT_TRUE(readFile(path) == "the user's " + name + "\n") << name << " was changed";
        } else if (!c.writesInPlace) {
          EXPECT_FALSE(qvtest::fileExists(path));
        } else {
          left.erase(name);
        }
      }
      EXPECT_EQ(left, c.existing ? names : std::set<std::string>{});
    }
    EXPECT_GT(failed, 0);
    if (c.check == Check::kHdf5Field) expectFieldIn(c, written);
    return reference;
  }

  // h5py finds the field's values in every file written.
  void expectFieldIn(const SweepCase& c, const std::vector<std::string>& files) {
    const bool big = c.args.end() != std::find_if(c.args.begin(), c.args.end(), [](const std::string& a) {
                       return a.find("big") != std::string::npos;
                     });
    std::vector<std::string> args{input(big ? "big.data" : "small.data"), big ? "/big" : "/small",
                                  big ? "768" : "64", big ? "1024" : "64"};
    args.insert(args.end(), files.begin(), files.end());
    RunResult checked = qvtest::runPython("faults/check_written.py", args);
    EXPECT_EQ(checked.status, 0) << checked.err;
    std::string expected;
    for (const std::string& file : files) expected += file + " ok\n";
    EXPECT_EQ(checked.out, expected);
  }

  std::string outDir() {
    std::string dir = work_.file("out");
    mkdir(dir.c_str(), 0700);
    return dir;
  }
  std::string counter() const { return work_.file("calls"); }

  static ScratchDir* inputs_;
  ScratchDir work_{"faults"};
};

ScratchDir* WriteFaults::inputs_ = nullptr;

const std::vector<std::string> kPackFailed{"Failed to write nodelist\n%REASON%\n"};

TEST_F(WriteFaults, Qvpack) {
  const std::string qvpack = qvtest::tool("qvpack");
  const std::string small = input("small");
  const std::string big = input("big");
  const SweepCase cases[] = {
      {"small, level 0, new", qvpack, {"-z", "0", "-i", small, "-o", "%OUT%/f.h5"}, {"f.h5"},
       false, kPackFailed, Check::kHdf5Field},
      {"small, level 0, existing", qvpack, {"-z", "0", "-i", small, "-o", "%OUT%/f.h5"},
       {"f.h5"}, true, kPackFailed, Check::kHdf5Field},
      {"small, level 6, new", qvpack, {"-i", small, "-o", "%OUT%/f.h5"}, {"f.h5"}, false,
       kPackFailed, Check::kHdf5Field},
      {"small, level 6, existing", qvpack, {"-i", small, "-o", "%OUT%/f.h5"}, {"f.h5"}, true,
       kPackFailed, Check::kHdf5Field},
      {"3 MiB, level 0, existing", qvpack, {"-z", "0", "-i", big, "-o", "%OUT%/f.h5"}, {"f.h5"},
       true, kPackFailed, Check::kHdf5Field},
      {"3 MiB, level 6, new", qvpack, {"-z", "6", "-i", big, "-o", "%OUT%/f.h5"}, {"f.h5"},
       false, kPackFailed, Check::kHdf5Field},
  };
  for (const SweepCase& c : cases) sweep(c);
}

TEST_F(WriteFaults, QvWrite) {
  const std::vector<std::string> failed{"qvcore: cannot write '%OUT%/f.h5'\n%REASON%\n"};
  const std::string probe = QV_WRITE_PROBE;
  const SweepCase cases[] = {
      {"small, level 0", probe, {input("small.data"), "64", "64", "/small", "%OUT%/f.h5", "0"},
       {"f.h5"}, false, failed, Check::kHdf5Field, true},
      {"small, level 6", probe, {input("small.data"), "64", "64", "/small", "%OUT%/f.h5", "6"},
       {"f.h5"}, false, failed, Check::kHdf5Field, true},
      {"3 MiB, level 6", probe, {input("big.data"), "768", "1024", "/big", "%OUT%/f.h5", "6"},
       {"f.h5"}, false, failed, Check::kHdf5Field, true},
  };
  for (SweepCase c : cases) {
    for (std::string& failure : c.failures) failure = replaced(failure, "%OUT%", outDir());
    sweep(c);
  }
}

TEST_F(WriteFaults, Qvunpack) {
  const std::string qvunpack = qvtest::tool("qvunpack");
  const std::string fields = input("fields.h5");
  const std::vector<std::string> failed{
      "Failed to write datafield\n%REASON%\n",
      "Failed to write info file '%OUT%/p.info'\n%REASON%\n"};
  const SweepCase cases[] = {
      {"small, new", qvunpack, {"-i", fields, "-f", "/small", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, false, failed, Check::kSameBytes},
      {"small, existing", qvunpack, {"-i", fields, "-f", "/small", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
      {"3 MiB, existing", qvunpack, {"-i", fields, "-f", "/big", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
  };
  for (SweepCase c : cases) {
    for (std::string& failure : c.failures) failure = replaced(failure, "%OUT%", outDir());
    std::vector<std::string> pair = sweep(c);
    const bool big = c.args[3] == "/big";
    EXPECT_EQ(pair[0], readFile(input(big ? "big.info" : "small.info")));
    EXPECT_TRUE(pair[1] == readFile(input(big ? "big.data" : "small.data")));
  }
}

TEST_F(WriteFaults, Qvlook) {
  const std::string qvlook = qvtest::tool("qvlook");
  const std::string fields = input("fields.h5");
  const std::vector<std::string> failed{"Failed to write image file '%OUT%/p.png': %REASON%\n"};
  const SweepCase cases[] = {
      {"new", qvlook, {"-i", fields, "-f", "/small", "-o", "%OUT%/p.png"}, {"p.png"}, false,
       failed, Check::kSameBytes},
      {"existing", qvlook, {"-i", fields, "-f", "/small", "-o", "%OUT%/p.png"}, {"p.png"}, true,
       failed, Check::kSameBytes},
  };
  for (SweepCase c : cases) {
    for (std::string& failure : c.failures) failure = replaced(failure, "%OUT%", outDir());
    std::vector<std::string> picture = sweep(c);
    std::string decoded = work_.file("decoded.png");
    qvtest::writeFile(decoded, picture[0]);
    RunResult pixels = qvtest::runPython("qvlook/png_pixels.py", {decoded});
    EXPECT_EQ(pixels.status, 0) << pixels.err;
    EXPECT_EQ(pixels.out.substr(0, pixels.out.find('\n')), "RGBA 256 256");
  }
}

}  // namespace

// Every call that brings a program's output to the disk fails in turn (the
// write-fault shim, with ENOSPC and EIO by turns): each run either succeeds
// with an output that reads back exactly, or ends with status 1, the
// program's message and the system's reason under it, an existing output
// as it was, and no temporary left.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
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

std::string madeDirectory(const std::string& path) {
  mkdir(path.c_str(), 0700);
  return path;
}

std::uint64_t readCounter(const std::string& path) {
  std::string bytes = readFile(path);
  std::uint64_t count = 0;
  if (bytes.size() >= sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
  return count;
}

// The fields of make_fault_fields.py.
struct Field {
  std::string name;
  int rows;
  int columns;
};
const Field kFields[] = {{"small", 64, 64}, {"medium", 256, 512}, {"big", 768, 1024}};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The field a case reads: the one whose name (as a pair prefix, a field
// name or a data file) ends one of its arguments.
const Field& fieldOf(const SweepCase& c) {
  for (const Field& field : kFields) {
    for (const std::string& arg : c.args) {
      if (endsWith(arg, field.name) || endsWith(arg, field.name + ".data")) return field;
    }
  }
  return kFields[0];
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

  // Runs the case with call number `at` failing with error (0: none fails),
  // counting the calls named (all the shim counts when empty).
  RunResult runFaulty(const SweepCase& c, std::uint64_t at, int error,
                      const std::string& calls = "") {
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
        std::string("LSAN_OPTIONS=suppressions=") + QV_TESTS_SOURCE_DIR +
            "/faults/hdf5_failed_close.supp:print_suppressions=0"};
    if (!calls.empty()) argv.push_back("QV_FAULT_CALLS=" + calls);
    argv.push_back(c.program);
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

  // Checks one run that wrote into outDir(): a success gives the outputs
  // of reference (an HDF5 output is moved aside into *written, to be read
  // by h5py at the end), a failure one of the case's messages with reason,
  // the old outputs as they were and no temporary. True for a failure.
  bool judge(const SweepCase& c, const RunResult& run, int error,
             const std::vector<std::string>& reference, std::vector<std::string>* written) {
    if (run.status == 0) {
      if (c.check == Check::kSameBytes) {
        EXPECT_TRUE(outputBytes(c) == reference);
      } else {
        // Copied: the output directory may be a file system of its own.
        const std::string output = outDir() + "/" + c.outputs[0];
        written->push_back(work_.file("ok-" + std::to_string(written->size()) + ".h5"));
        qvtest::writeFile(written->back(), readFile(output));
        std::remove(output.c_str());
      }
      // No temporary beside the outputs (an HDF5 output moved aside).
      std::set<std::string> names;
      if (c.check == Check::kSameBytes) names.insert(c.outputs.begin(), c.outputs.end());
      EXPECT_EQ(qvtest::namesIn(outDir()), names);
      return false;
    }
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
    const std::set<std::string> names(c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(left, c.existing ? names : std::set<std::string>{});
    return true;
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
    std::vector<std::string> written;
    judge(c, clean, 0, reference, &written);
    int failed = 0;
    for (std::uint64_t at = 1; at <= calls; ++at) {
      const int error = at % 2 == 1 ? ENOSPC : EIO;
      SCOPED_TRACE("call " + std::to_string(at) + " fails with " + std::strerror(error));
      prepare(c);
      if (judge(c, runFaulty(c, at, error), error, reference, &written)) ++failed;
    }
    EXPECT_GT(failed, 0);
    if (c.check == Check::kHdf5Field) expectFieldIn(c, written);
    return reference;
  }

  // h5py finds the field's values in every file written.
  void expectFieldIn(const SweepCase& c, const std::vector<std::string>& files) {
    const Field& field = fieldOf(c);
    std::vector<std::string> args{input(field.name + ".data"), "/" + field.name,
                                  std::to_string(field.rows), std::to_string(field.columns)};
    args.insert(args.end(), files.begin(), files.end());
    RunResult checked = qvtest::runPython("faults/check_written.py", args);
    EXPECT_EQ(checked.status, 0) << checked.err;
    std::string expected;
    for (const std::string& file : files) expected += file + " ok\n";
    EXPECT_EQ(checked.out, expected);
  }

  const std::string& outDir() const { return out_; }
  std::string counter() const { return work_.file("calls"); }

  static ScratchDir* inputs_;
  ScratchDir work_{"faults"};
  std::string out_ = madeDirectory(work_.file("out"));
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
      // Many slabs to a chunk: the stream's chunk is stored at the end.
      {"3 MiB, level 6, a 64 KiB budget, existing", "/usr/bin/env",
       {"QV_MEMORY_BUDGET=64K", qvpack, "-z", "6", "-i", big, "-o", "%OUT%/f.h5"}, {"f.h5"},
       true, kPackFailed, Check::kHdf5Field},
      // Chosen chunks, gathered from the data file a group at a time.
      {"medium, chunks of 16 rows and shuffle, new", qvpack,
       {"-k", "16,512", "-s", "-i", input("medium"), "-o", "%OUT%/f.h5"}, {"f.h5"}, false,
       kPackFailed, Check::kHdf5Field},
      {"3 MiB, chunks of 64 rows and shuffle, a 64 KiB budget, existing", "/usr/bin/env",
       {"QV_MEMORY_BUDGET=64K", qvpack, "-k", "64,1024", "-s", "-i", big, "-o", "%OUT%/f.h5"},
       {"f.h5"}, true, kPackFailed, Check::kHdf5Field},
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
      // Twelve slabs of 256 KiB: a write fails at the first, a middle and
      // the last slab, each brought to the disk by the write-back thread.
      {"3 MiB, a 1 MiB budget, existing", "/usr/bin/env",
       {"QV_MEMORY_BUDGET=1M", qvunpack, "-i", fields, "-f", "/big", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
      // Where no hard link can be made, the old data file is moved aside
      // and back: still the old pair or the new one, never a mix.
      {"small, existing, no hard links", "/usr/bin/env",
       {"QV_FAULT_NO_LINK=1", qvunpack, "-i", fields, "-f", "/small", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
      {"small, existing, no hard links, only renames fail", "/usr/bin/env",
       {"QV_FAULT_NO_LINK=1", "QV_FAULT_CALLS=rename", qvunpack, "-i", fields, "-f", "/small", "-o",
        "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
      {"small, existing, only links and renames fail", "/usr/bin/env",
       {"QV_FAULT_CALLS=link,rename", qvunpack, "-i", fields, "-f", "/small", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
  };
  for (SweepCase c : cases) {
    for (std::string& failure : c.failures) failure = replaced(failure, "%OUT%", outDir());
    std::vector<std::string> pair = sweep(c);
    const bool big = fieldOf(c).name == "big";
    EXPECT_EQ(pair[0], readFile(input(big ? "big.info" : "small.info")));
    EXPECT_TRUE(pair[1] == readFile(input(big ? "big.data" : "small.data")));
  }
}

// A replaced output whose pages the write-back thread cannot bring to the
// disk is not put in place, though its bytes would read back: the first,
// a middle and the last flush of a run without a fault fail in turn.
TEST_F(WriteFaults, AFailedFlushOfAReplacedOutputKeepsTheOldOne) {
  const std::string qvunpack = qvtest::tool("qvunpack");
  const std::string fields = input("fields.h5");
  const std::vector<std::string> failed{"Failed to write datafield\n%REASON%\n"};
  const SweepCase cases[] = {
      {"3 MiB, existing", qvunpack, {"-i", fields, "-f", "/big", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
      {"3 MiB, a 1 MiB budget, existing", "/usr/bin/env",
       {"QV_MEMORY_BUDGET=1M", qvunpack, "-i", fields, "-f", "/big", "-o", "%OUT%/p"},
       {"p.info", "p.data"}, true, failed, Check::kSameBytes},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c);
    ASSERT_EQ(runFaulty(c, 0, 0, "fdatasync").status, 0);
    const std::uint64_t flushes = readCounter(counter());
    ASSERT_GT(flushes, 0u);
    const std::vector<std::string> reference = outputBytes(c);
    std::vector<std::string> written;
    for (std::uint64_t at : std::set<std::uint64_t>{1, (flushes + 1) / 2, flushes}) {
      SCOPED_TRACE("flush " + std::to_string(at) + " of " + std::to_string(flushes) + " fails");
      prepare(c);
      const RunResult run = runFaulty(c, at, EIO, "fdatasync");
      // The thread takes whatever was written since its last flush, so a
      // run may need fewer flushes than the one counted (never fewer than
      // one).
      if (at > 1 && readCounter(counter()) < at) {
        EXPECT_EQ(run.status, 0) << run.err;
        continue;
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(judge(c, run, EIO, reference, &written));
    }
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

TEST_F(WriteFaults, QvshowReport) {
  const std::string qvshow = qvtest::tool("qvshow");
  const std::string fields = input("fields.h5");
  const std::vector<std::string> failed{"Failed to write report file '%OUT%/r.html'\n%REASON%\n"};
  const SweepCase cases[] = {
      {"new", qvshow, {"-H", "%OUT%/r.html", fields}, {"r.html"}, false, failed,
       Check::kSameBytes},
      {"existing", qvshow, {"-H", "%OUT%/r.html", fields}, {"r.html"}, true, failed,
       Check::kSameBytes},
  };
  for (SweepCase c : cases) {
    for (std::string& failure : c.failures) failure = replaced(failure, "%OUT%", outDir());
    std::vector<std::string> report = sweep(c);
    EXPECT_EQ(report[0].substr(0, 15), "<!DOCTYPE html>");
    EXPECT_EQ(report[0].substr(report[0].size() - 15), "</body></html>\n");
  }
}

// Every writing program into small tmpfs file systems, from one too small
// for any output to one that takes every output: each run is complete or
// fails as a full disk should. The mounts are made in a mount namespace of
// this test's own.
TEST_F(WriteFaults, FullFileSystems) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no tmpfs table: this test may not mount file systems here ("
                 << std::strerror(errno) << ")";
  }
  const char* sizes[] = {"64k", "256k", "1m", "3m", "6m"};
  const std::string fields = input("fields.h5");
  std::vector<SweepCase> cases;
  for (bool existing : {false, true}) {
    const std::string state = existing ? ", existing" : ", new";
    for (const Field& field : kFields) {
      const std::string pair = input(field.name);
      for (const char* level : {"0", "1", "6", "9"}) {
        cases.push_back({"qvpack -z " + std::string(level) + ", " + field.name + state,
                         qvtest::tool("qvpack"),
                         {"-z", level, "-i", pair, "-o", "%OUT%/f.h5"},
                         {"f.h5"},
                         existing,
                         kPackFailed,
                         Check::kHdf5Field});
      }
      cases.push_back({"qvunpack, " + field.name + state,
                       qvtest::tool("qvunpack"),
                       {"-i", fields, "-f", "/" + field.name, "-o", "%OUT%/p"},
                       {"p.info", "p.data"},
                       existing,
                       {"Failed to write datafield\n%REASON%\n",
                        "Failed to write info file '%OUT%/p.info'\n%REASON%\n"},
                       Check::kSameBytes});
      cases.push_back({"qvlook, " + field.name + state,
                       qvtest::tool("qvlook"),
                       {"-i", fields, "-f", "/" + field.name, "-o", "%OUT%/p.png"},
                       {"p.png"},
                       existing,
                       {"Failed to write image file '%OUT%/p.png': %REASON%\n"},
                       Check::kSameBytes});
    }
  }
  const std::string disk = madeDirectory(work_.file("disk"));
  const std::string onDisk = out_;
  int failures = 0;
  for (SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs on a disk with room, for the runs to match.
    out_ = onDisk;
    prepare(c);
    std::vector<std::string> written;
    RunResult roomy = runFaulty(c, 0, 0);
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    const std::vector<std::string> reference = outputBytes(c);
    judge(c, roomy, 0, reference, &written);
    for (const std::string& name : c.outputs) std::remove((out_ + "/" + name).c_str());
    out_ = disk;
    for (std::string& failure : c.failures) failure = replaced(failure, "%OUT%", disk);
    int failed = 0;
    for (const char* size : sizes) {
      SCOPED_TRACE(std::string("tmpfs of ") + size);
      const std::string options = std::string("size=") + size;
      ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()), 0)
          << std::strerror(errno);
      prepare(c);
      const bool failedHere = judge(c, runFaulty(c, 0, 0), ENOSPC, reference, &written);
      // The largest takes every output.
      if (std::string(size) == "6m") {
        EXPECT_FALSE(failedHere);
      }
      failed += failedHere ? 1 : 0;
      umount2(disk.c_str(), MNT_DETACH);
    }
    failures += failed;
    if (c.check == Check::kHdf5Field) expectFieldIn(c, written);
  }
  out_ = onDisk;
  EXPECT_GT(failures, 0);
}

}  // namespace

// Corrupted copies of the reading fixtures and running the programs on
// them: what a run printed, whether it ended by a signal, hung, or drew a
// sanitizer report, and whose fault such a report shows.
#ifndef QV_TESTS_HOSTILE_HOSTILE_SUPPORT_H
#define QV_TESTS_HOSTILE_HOSTILE_SUPPORT_H

#include <set>
#include <string>
#include <vector>

#include "support/process.h"

namespace qvtest {

// One corrupted copy of a fixture, named "<fixture>-cut-<length>" or
// "<fixture>-flip-<offset>".
struct Variant {
  std::string name;
  std::string bytes;
};

// The fixture cut at several lengths, and with one byte inverted at each
// of several offsets (the signature, the superblock, and spread over the
// rest of the file).
std::vector<Variant> corruptedVariants(const std::string& fixture, const std::string& bytes);

// A program's run on a hostile input.
struct HostileRun {
  RunResult result;
  bool hung = false;      // still running after the time limit, and killed
  std::string messages;   // standard error up to a sanitizer report, without
                          // HDF5's complaint when it cannot shut down at exit
  std::string sanitizer;  // the sanitizer report, "" when there is none
};

// Runs argv in cwd, killed after a generous time limit.
HostileRun runHostile(const std::vector<std::string>& argv, const std::string& cwd);

// Whether this test program (and so the programs it runs) is built with
// AddressSanitizer.
bool underAddressSanitizer();

// Runs argv once more with full stacks through HDF5 and tells whose fault
// its sanitizer report shows: "hdf5", "ours" or "none".
std::string classifyFinding(const std::vector<std::string>& argv, const std::string& cwd);

// The variants whose faults inside HDF5 are recorded in
// known-hdf5-faults/variants.txt.
const std::set<std::string>& knownHdf5Faults();

}  // namespace qvtest

#endif

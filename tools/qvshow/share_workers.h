// qvshow on several processes: the sealed child may not make processes, so
// the workers that scan shares of a large file are sealed children of
// their own, started beside the one that lists, each writing its records
// to a pipe that the listing child merges.
#ifndef QV_TOOLS_QVSHOW_SHARE_WORKERS_H
#define QV_TOOLS_QVSHOW_SHARE_WORKERS_H

#include <functional>
#include <string>
#include <vector>

#include "qvshow/listing.h"
#include "sandbox/sandbox.h"

namespace qvshow {

// The processes a listing of the file takes: 1 under -d (its messages stay
// those of one scan), for a file too small to hold the objects that make a
// split worth it, or with QV_SCAN_PROCESSES=1; else QV_SCAN_PROCESSES when
// it holds a whole number, or the worker threads (OMP_NUM_THREADS, or the
// processors this process may use).
int listingProcesses(const char* fileName, bool debug);

// A worker's part: the work of share (1 on) written to writeEnds, one for
// each stream; false when it could not be done whole.
using ShareJob = std::function<bool(int share, const std::vector<int>& writeEnds)>;

// Runs job for each share 1 to processes - 1 in a sealed child of its own
// (without run's outputs or debugging), beside run's sealed child, which
// runs merge with the read ends of the workers' pipes, streams of them for
// each (stream k of share i + 1 at k * (processes - 1) + i; -1 where a
// worker could not start); returns the status of run's child. Workers
// still at work when it ends are killed.
int runWithShareWorkers(const qvsandbox::ChildRun& run, int processes, int streams,
                        const ShareJob& job,
                        const std::function<int(const std::vector<int>&)>& merge);

// Runs work in run's sealed child with processes - 1 workers beside it,
// each scanning its share of the file (with the facts when withFacts) into
// a pipe; work gets the pipes' reading ends (-1 for a share whose worker
// could not start), for scanFileWithShares.
int runWithScanningWorkers(const qvsandbox::ChildRun& run, const char* fileName, bool withFacts,
                           int processes,
                           const std::function<int(const std::vector<int>&)>& work);

// Lists the file (or the group given, "" for all) as listFile does, in
// run's sealed child, with processes - 1 workers in sealed children beside
// it; returns the program's status.
int listInProcesses(const qvsandbox::ChildRun& run, const char* fileName, ListingForm form,
                    const std::string& group, int processes);

}  // namespace qvshow

#endif

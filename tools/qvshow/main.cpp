// qvshow: lists every node of an HDF5 file with its kind, or with its
// facts (-l), or as JSON Lines (-j).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "options/options.h"
#include "options/program_options.h"
#include "qvshow/listing.h"
#include "qvshow/share_workers.h"
#include "sandbox/sandbox.h"

namespace {

std::string programName;

void printUsage(std::FILE* to, bool full) {
  std::fprintf(to, "Usage: %s [-hdv] hdffile\n", programName.c_str());
  if (!full) return;
  std::fprintf(to, "\t[-h]    Prints this help.\n");
  std::fprintf(to, "\t[-d]    Turns on debugging.\n");
  std::fprintf(to, "\t[-v]    Prints the version.\n");
  std::fprintf(to, "\thdffile The name of the HDF5 file that should be listed\n");
  std::fprintf(to, "\t[-l]    Lists each node with its format, extents, storage and value.\n");
  std::fprintf(to, "\t[-j]    Lists each node as one line of JSON.\n");
}

void printVersion(std::FILE* to) { std::fprintf(to, "QVSHOW: Version 0.1\n"); }

}  // namespace

int main(int argc, char** argv) {
  programName = argc > 0 ? argv[0] : "qvshow";
  bool debug = false;
  qvshow::ListingForm form = qvshow::ListingForm::kPlain;
  // -l and -j choose the form; the later of the two counts.
  auto chooseForm = [&form](int letter) {
    form = letter == 'j' ? qvshow::ListingForm::kJson : qvshow::ListingForm::kLong;
    return -1;
  };
  int status = qvtools::scanProgramOptions(argc, argv, "hdvlj", {printUsage, printVersion},
                                           chooseForm, &debug, qvtools::DebugSwitch::kInChild);
  if (status >= 0) return status;
  if (optionIndex != argc - 1) {
    printUsage(stderr, false);
    return EXIT_FAILURE;
  }

  const char* fileName = argv[optionIndex];
  const qvsandbox::ChildRun run{programName, fileName, std::nullopt, debug, {}};
  const int processes = qvshow::listingProcesses(fileName, debug);
  if (processes > 1) return qvshow::listInProcesses(run, fileName, form, processes);
  return qvsandbox::runInChild(run, [fileName, form] { return qvshow::listFile(fileName, form); });
}

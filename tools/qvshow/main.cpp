// qvshow: lists every node of an HDF5 file with its kind.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/access.h"
#include "leftout/left_out.h"
#include "nodes/nodes.h"
#include "options/options.h"
#include "options/program_options.h"
#include "qvshow/listed_name.h"
#include "read/read.h"
#include "reasons/reasons.h"
#include "sandbox/sandbox.h"

namespace {

std::string programName;

void printUsage(bool full) {
  std::fprintf(stderr, "Usage: %s [-hdv] hdffile\n", programName.c_str());
  if (!full) return;
  std::fprintf(stderr, "\t[-h]    Prints this help.\n");
  std::fprintf(stderr, "\t[-d]    Turns on debugging.\n");
  std::fprintf(stderr, "\t[-v]    Prints the version.\n");
  std::fprintf(stderr, "\thdffile The name of the HDF5 file that should be listed\n");
}

void printVersion() { std::fprintf(stderr, "QVSHOW: Version 0.1\n"); }

int listFile(const char* fileName) {
  QV_NodeList* list = scanFile(fileName);
  if (list == nullptr) {
    std::fprintf(stderr, "Failed to read HDF5 file '%s'\n", fileName);
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(fileName));
    return EXIT_FAILURE;
  }
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    std::printf("%-40s is %s\n", qvshow::listedName(node->name).c_str(),
                qvtools::kindWord(node->kind));
  }
  // The listing is flushed before the notes on standard error, so that a
  // reader of both streams sees it first.
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  // A listing that leaves objects out is not the whole file.
  bool whole = qvtools::reportLeftOut("qvshow", fileName, list) == 0;
  destroyNodeList(list);
  // A listing that did not reach its reader (a full disk, a closed pipe) is
  // not a success.
  if (!written) {
    std::fprintf(stderr, "Failed to write the listing of '%s'\n", fileName);
    return EXIT_FAILURE;
  }
  return whole ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  programName = argc > 0 ? argv[0] : "qvshow";
  bool debug = false;
  int status = qvtools::scanProgramOptions(argc, argv, "hdv", {printUsage, printVersion},
                                           [](int) { return -1; }, &debug,
                                           qvtools::DebugSwitch::kInChild);
  if (status >= 0) return status;
  if (optionIndex != argc - 1) {
    printUsage(false);
    return EXIT_FAILURE;
  }

  const char* fileName = argv[optionIndex];
  return qvsandbox::runInChild({programName, fileName, std::nullopt, debug, {}},
                               [fileName] { return listFile(fileName); });
}

// qvshow: lists every node of an HDF5 file with its kind, or with its
// facts (-l), or as JSON Lines (-j); or writes its chunk references (-r).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "options/options.h"
#include "options/program_options.h"
#include "qvshow/listing.h"
#include "qvshow/references.h"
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
  std::fprintf(to, "\t[-g group] Lists only that group and all below it.\n");
  std::fprintf(to, "\t[-r refs.json] Writes the chunk references for zarr and fsspec.\n");
  std::fprintf(to, "\t[-u URL] The file's URL in the references (default: its path).\n");
  std::fprintf(to, "\t[-I BYTES] Inlines chunks of at most BYTES bytes (default 500).\n");
}

void printVersion(std::FILE* to) { std::fprintf(to, "QVSHOW: Version 0.1\n"); }

// Reads a count of bytes written in decimal digits alone.
bool readByteCount(const std::string& text, std::size_t* count) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > SIZE_MAX) return false;
  *count = static_cast<std::size_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  programName = argc > 0 ? argv[0] : "qvshow";
  bool debug = false;
  qvshow::ListingForm form = qvshow::ListingForm::kPlain;
  // -l and -j choose the form; the later of the two counts. -g names the
  // group to list.
  std::optional<std::string> references, url, inlineText, group;
  auto ownLetter = [&](int letter) {
    if (letter == 'r' || letter == 'u' || letter == 'I' || letter == 'g') {
      qvtools::keepArgument(letter == 'r'   ? &references
                            : letter == 'u' ? &url
                            : letter == 'g' ? &group
                                            : &inlineText);
    } else {
      form = letter == 'j' ? qvshow::ListingForm::kJson : qvshow::ListingForm::kLong;
    }
    return -1;
  };
  int status = qvtools::scanProgramOptions(argc, argv, "hdvljg:r:u:I:", {printUsage, printVersion},
                                           ownLetter, &debug, qvtools::DebugSwitch::kInChild);
  if (status >= 0) return status;
  qvshow::ReferenceSettings settings;
  bool inlineRead = !inlineText || readByteCount(*inlineText, &settings.inlineLimit);
  if (optionIndex != argc - 1 || !inlineRead || ((url || inlineText) && !references)) {
    printUsage(stderr, false);
    return EXIT_FAILURE;
  }

  const char* fileName = argv[optionIndex];
  if (references) {
    settings.output = *references;
    settings.url = url ? *url : qvshow::defaultUrl(fileName);
    // The references file is made by the parent and written by the child
    // through the descriptor it is handed.
    auto notPlaced = [&settings] { return qvshow::reportReferencesNotPlaced(settings.output, errno); };
    qvsandbox::ChildRun run{programName, fileName, debug, {settings.output}, notPlaced, nullptr};
    // The references name where the values lie; the values read are the
    // input file's own (inlined chunks and compact data), never a source's.
    run.readsValues = false;
    run.keepsOutputsAtStatusOne = true;
    const int processes = qvshow::listingProcesses(fileName, debug);
    if (processes > 1) {
      // Each worker hands over its share's scan, then its references.
      return qvshow::runWithShareWorkers(
          run, processes, 2,
          [fileName, &settings, processes](int share, const std::vector<int>& writeEnds) {
            return qvshow::writeShareReferences(fileName, settings, share, processes,
                                                writeEnds[0], writeEnds[1]);
          },
          [fileName, &settings](const std::vector<int>& shareFds) {
            return qvshow::writeReferences(fileName, settings, shareFds);
          });
    }
    return qvsandbox::runInChild(run, [fileName, &settings] {
      return qvshow::writeReferences(fileName, settings);
    });
  }
  // A listing that did not reach its reader (a full disk) is not a success.
  auto notWritten = [fileName] {
    std::fprintf(stderr, "Failed to write the listing of '%s'\n", fileName);
    return EXIT_FAILURE;
  };
  qvsandbox::ChildRun run{programName, fileName, debug, {}, nullptr, notWritten};
  run.readsValues = false;
  const std::string listed = group ? *group : std::string();
  const int processes = qvshow::listingProcesses(fileName, debug);
  if (processes > 1) return qvshow::listInProcesses(run, fileName, form, listed, processes);
  return qvsandbox::runInChild(run, [fileName, form, listed] {
    return qvshow::listFile(fileName, form, listed.c_str());
  });
}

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
#include "qvshow/html_report.h"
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
  std::fprintf(to, "\t[-H report.html] Writes a one-page HTML report of the file.\n");
  std::fprintf(to,
               "\t[-W width] The report's pictures are at most this many pixels wide "
               "(default 256).\n");
  std::fprintf(to,
               "\t[-P N]   The report pictures, and draws lines of, the N largest fields "
               "(default 500).\n");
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

// Reads a whole number from least to most, written in decimal digits alone.
bool readCount(const std::string& text, std::uint64_t least, std::uint64_t most,
               std::uint64_t* count) {
  std::size_t value = 0;
  if (text.size() > 12 || !readByteCount(text, &value) || value < least || value > most) {
    return false;
  }
  *count = value;
  return true;
}

// Writes the report in the sealed child, which reads the file and writes
// only the report the parent made for it.
int runReport(qvsandbox::ChildRun run, const char* fileName, const qvshow::ReportSettings& settings) {
  run.outputs = {settings.output};
  run.outputsNotPlaced = [&settings] {
    return qvshow::reportReportNotPlaced(settings.output, errno);
  };
  // The child starts kept to the input file alone, as the listing's does:
  // it says nothing before its values are read, and one that meets a
  // dataset whose values may come from other files is started again once
  // the sources the foreign-data check accepts are known. A report that
  // says what it left out is kept.
  run.scoutsWhenSourcesMet = true;
  run.keepsOutputsAtStatusOne = true;
  const int processes = qvshow::listingProcesses(fileName, run.debug);
  if (processes > 1) {
    return qvshow::runWithScanningWorkers(run, fileName, true, processes,
                                          [fileName, &settings](const std::vector<int>& shareFds) {
                                            return qvshow::writeReport(fileName, settings, shareFds);
                                          });
  }
  return qvsandbox::runInChild(run, [fileName, &settings] {
    return qvshow::writeReport(fileName, settings);
  });
}

}  // namespace

int main(int argc, char** argv) {
  programName = argc > 0 ? argv[0] : "qvshow";
  bool debug = false;
  qvshow::ListingForm form = qvshow::ListingForm::kPlain;
  // -l and -j choose the form; the later of the two counts. -g names the
  // group to list.
  std::optional<std::string> references, url, inlineText, group, report, width, pictures;
  auto ownLetter = [&](int letter) {
    if (letter == 'r' || letter == 'u' || letter == 'I' || letter == 'g' || letter == 'H' ||
        letter == 'W' || letter == 'P') {
      qvtools::keepArgument(letter == 'r'   ? &references
                            : letter == 'u' ? &url
                            : letter == 'g' ? &group
                            : letter == 'H' ? &report
                            : letter == 'W' ? &width
                            : letter == 'P' ? &pictures
                                            : &inlineText);
    } else {
      form = letter == 'j' ? qvshow::ListingForm::kJson : qvshow::ListingForm::kLong;
    }
    return -1;
  };
  int status = qvtools::scanProgramOptions(argc, argv, "hdvljg:r:u:I:H:W:P:", {printUsage, printVersion},
                                           ownLetter, &debug, qvtools::DebugSwitch::kInChild);
  if (status >= 0) return status;
  qvshow::ReferenceSettings settings;
  bool inlineRead = !inlineText || readByteCount(*inlineText, &settings.inlineLimit);
  qvshow::ReportSettings reportSettings;
  bool reportRead =
      (!width || readCount(*width, 1, qvshow::kMaxPictureWidth, &reportSettings.pictureWidth)) &&
      (!pictures || readCount(*pictures, 0, SIZE_MAX, &reportSettings.maxPictures));
  if (optionIndex != argc - 1 || !inlineRead || ((url || inlineText) && !references) ||
      !reportRead || ((width || pictures) && !report) || (report && (references || group))) {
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
  qvsandbox::ChildRun reading{programName, fileName, debug, {}, nullptr, nullptr};
  if (report) {
    reportSettings.output = *report;
    return runReport(reading, fileName, reportSettings);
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

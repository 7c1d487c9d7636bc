// qvunpack: exports one dataset or attribute of an HDF5 file to a field file
// pair, <prefix>.info and <prefix>.data.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "atomic_output/pending_output.h"
#include "fieldpair/fieldpair.h"
#include "leftout/named_field.h"
#include "nodes/nodes.h"
#include "options/program_options.h"
#include "qvunpack/slab_choice.h"
#include "read/read.h"
#include "reasons/reasons.h"
#include "sandbox/sandbox.h"

namespace {

std::string programName;

struct Settings {
  std::optional<std::string> inputFile;
  std::optional<std::string> outputPrefix;
  std::optional<std::string> fieldName;
  qvunpack::SlabChoice slab;  // -s and -c
  bool debug = false;  // kept; debugging acts through the library's level
};

void printUsage(std::FILE* to, bool full) {
  std::fprintf(to, "Usage: %s [-hdv] -i <inputfile> -o <outputprefix> -f <fieldname\n",
               programName.c_str());
  if (!full) return;
  std::fputs("\t[-h]    Prints this help.\n"
             "\t[-d]    Turns on debugging.\n"
             "\t[-v]    Prints the version.\n"
             "\t-i inputfile\n"
             "\t        Specify the hdf file that should be read from.\n"
             "\t-o outputprefix\n"
             "\t        Specify the prefix for the output files, the files.\n"
             "\t        that will be generated are <outputprefix>.data and\n"
             "\t        <outputprefix>.info\n"
             "\t-f fieldname\n"
             "\t        Specify the fieldname that should be dumped to file,\n"
             "\t        should either be a dataset or attribute.\n"
             "\t[-s S1,S2,...]\n"
             "\t        Exports a slab of the dataset starting at these indices,\n"
             "\t        one for each dimension (default: 0 in each).\n"
             "\t[-c C1,C2,...]\n"
             "\t        Exports a slab of these extents, one for each dimension\n"
             "\t        (default: to the end of each).\n",
             to);
}

void printVersion(std::FILE* to) { std::fputs("QVUNPACK: Version 0.1\n", to); }

// Reads the options into settings. Returns the exit status when the run
// ends here, or -1 to go on with the export.
int scanOptions(int argc, char** argv, Settings* settings) {
  auto ownLetter = [settings](int letter) {
    qvtools::keepArgument(letter == 'i'   ? &settings->inputFile
                          : letter == 'o' ? &settings->outputPrefix
                          : letter == 's' ? &settings->slab.startText
                          : letter == 'c' ? &settings->slab.countText
                                          : &settings->fieldName);
    return -1;
  };
  int status = qvtools::scanProgramOptions(argc, argv, "hdvi:o:f:s:c:", {printUsage, printVersion},
                                           ownLetter, &settings->debug,
                                           qvtools::DebugSwitch::kInChild);
  if (status >= 0) return status;
  if (!settings->inputFile || !settings->outputPrefix || !settings->fieldName) {
    printUsage(stderr, false);
    return 1;
  }
  return -1;
}

int reportWriteFailure(int error) {
  std::string reason = qvreasons::systemReason(error);
  std::fputs("Failed to write datafield\n", stderr);
  qvreasons::printReasonLine(reason);
  return 1;
}

int exportField(Settings& settings) {
  const char* input = settings.inputFile->c_str();
  const char* prefix = settings.outputPrefix->c_str();
  const char* field = settings.fieldName->c_str();
  if (!fieldpair::fitsLength("output prefix", prefix, fieldpair::kMaxPrefixLength)) return 1;
  if (!qvunpack::readSlabLists(&settings.slab)) return 1;

  fieldpair::OwnedList list(scanFile(input));
  if (!list) {
    std::fputs("Failed to open HDF file.\n", stderr);
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(input));
    return 1;
  }
  // The steps below open the file each in turn; while this opening lasts,
  // HDF5 gives them the state it holds for it (the superblock read once,
  // one metadata cache) in place of a new one each.
  qv::Handle held = qv::fileHandle(openDataFile(input, "r"));
  // A dataset's values are streamed into the data file once the pair is
  // open; an attribute's (and variable-length strings) come with the node.
  const QV_Node* node =
      qvtools::fetchNamedField("qvunpack", input, list.get(), field, describeMarkedNodesOfAnyRank);
  if (node == nullptr) return 1;
  if (node->kind != DATASET_NODE && node->kind != ATTRIBUTE_NODE) {
    std::fputs("Specified field was not a dataset or attribute.\n", stderr);
    return 1;
  }
  if (!fieldpair::nameFitsInfoLine(*node)) return 1;
  // A dataset may have more extents than its node records.
  fieldpair::FieldShape shape;
  if (!fieldpair::fieldShape(input, *node, &shape)) return 1;
  // The slab asked for, or the whole field.
  fieldpair::FieldShape slabShape = shape;
  hsize_t slabStart[QV_MAX_SLAB_RANK] = {};
  hsize_t* slabCount = slabShape.dims;
  const bool slab = settings.slab.asked();
  if (slab && !qvunpack::fitSlab(*node, shape, &settings.slab, slabStart, slabCount)) return 1;
  std::uint64_t count = 0;
  if (!fieldpair::shapeElementCount(node->name, slabShape, &count)) return 1;
  // The value buffer holds elements of the native type, whose size can
  // differ from the stored size the node records (compound types).
  std::size_t elementSize = fieldpair::bufferElementSize(*node);

  // Both files are written under temporary names and put in place together
  // (the info file last) only when both are complete.
  fieldpair::PairNames names = fieldpair::pairNames(prefix);
  qvtools::PendingOutput info;
  errno = 0;
  if (!info.prepare(names.info) || info.stream("w") == nullptr) {
    std::string reason = qvreasons::systemReason(errno);
    std::fprintf(stderr, "Failed to open info file '%s' for writing\n", names.info.c_str());
    qvreasons::printReasonLine(reason);
    return 1;
  }
  qvtools::PendingOutput data;
  errno = 0;
  if (!data.prepare(names.data) || data.stream("wb") == nullptr) {
    std::string reason = qvreasons::systemReason(errno);
    std::fprintf(stderr, "Failed to open data file '%s' for writing\n", names.data.c_str());
    qvreasons::printReasonLine(reason);
    return 1;
  }
  errno = 0;
  if (!fieldpair::writeInfo(info.stream("w"), *node, elementSize, &slabShape)) {
    std::string reason = qvreasons::systemReason(errno);
    std::fprintf(stderr, "Failed to write info file '%s'\n", names.info.c_str());
    qvreasons::printReasonLine(reason);
    return 1;
  }
  errno = 0;
  fieldpair::Streamed streamed = fieldpair::Streamed::Done;
  if (node->data == nullptr && count > 0) {
    streamed = fieldpair::streamData(data.stream("wb"), input, *node, shape,
                                     slab ? slabStart : nullptr,
                                     slab ? slabCount : nullptr, data.replacesFile());
  } else if (!fieldpair::writeData(data.stream("wb"), *node, elementSize, count)) {
    streamed = fieldpair::Streamed::WriteFailed;
  }
  if (streamed == fieldpair::Streamed::ReadFailed) {
    qvtools::reportFailedFetch(input, node->name, false);
    return 1;
  }
  if (streamed == fieldpair::Streamed::Done) {
    errno = 0;
    if (!qvtools::commitOutputs({&data, &info})) streamed = fieldpair::Streamed::WriteFailed;
  }
  if (streamed == fieldpair::Streamed::WriteFailed) return reportWriteFailure(errno);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  programName = argc > 0 ? argv[0] : "qvunpack";
  Settings settings;
  int status = scanOptions(argc, argv, &settings);
  if (status >= 0) return status;
  fieldpair::PairNames outputs = fieldpair::pairNames(settings.outputPrefix->c_str());
  auto notPlaced = [] { return reportWriteFailure(errno); };
  qvsandbox::ChildRun run{programName, *settings.inputFile, settings.debug,
                          {outputs.info, outputs.data}, notPlaced, nullptr};
  // One field is read, and nothing is said before its values are.
  run.scoutsWhenSourcesMet = true;
  return qvsandbox::runInChild(run, [&settings] { return exportField(settings); });
}

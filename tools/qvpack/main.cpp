// qvpack: reads a field file pair, <prefix>.info and <prefix>.data, and
// writes a new HDF5 file holding that one field below its root group.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "sandbox/sandbox.h"
#include "access/access.h"
#include "access/handle.h"
#include "atomic_output/pending_output.h"
#include "fieldpair/fieldpair.h"
#include "nodes/nodes.h"
#include "options/options.h"
#include "options/program_options.h"
#include "progress/progress.h"
#include "qvpack/creation_options.h"
#include "qvpack/format_reason.h"
#include "reasons/reasons.h"
#include "access/hdf5_compat.h"
#include "write/chunks.h"
#include "write/write.h"
#include "write/write_failure.h"

namespace {

constexpr int kDefaultCompression = 6;

std::string programName;

struct Settings {
  std::optional<std::string> inputPrefix;
  std::optional<std::string> outputFile;
  // The level, and the chunks and shuffle of -k and -s.
  QV_CreationChoices creation = defaultCreationChoices(kDefaultCompression);
  bool autoChunks = false;  // -k auto: the chunks are made for the field
  bool debug = false;
};

void printUsage(std::FILE* to, bool full) {
  std::fprintf(to, "Usage: %s [-hdv] [-z compress level] -i <inputprefix> -o <outputfile>\n",
               programName.c_str());
  if (!full) return;
  std::fputs("\t[-h]    Prints this help.\n"
             "\t[-d]    Turns on debugging.\n"
             "\t[-v]    Prints the version.\n"
             "\t[-z lvl]\n"
             "\t        Sets the compression level to lvl, should be between 0-9\n"
             "\t[-k E1,E2,...|auto]\n"
             "\t        Stores the dataset in chunks of these extents, one for each\n"
             "\t        dimension (levels 1-9; default: one chunk of the whole field);\n"
             "\t        auto: chunks for readers of steps and rows, the last two\n"
             "\t        dimensions whole where they fit in about 4 MiB (else split\n"
             "\t        evenly until they do), 1 along the others\n"
             "\t[-s]    Shuffles the bytes of each chunk before compressing it\n"
             "\t-i inputprefix\n"
             "\t        Specify the prefix for the input files, the files\n"
             "\t        that will be read are <inputprefix>.info and\n"
             "\t        <inputprefix>.data\n"
             "\t-o outputfile\n"
             "\t        Specify the name of the HDF file to be generated.\n",
             to);
}

void printVersion(std::FILE* to) { std::fputs("QVPACK: Version 0.1\n", to); }

// Takes the level of -z when it has an argument; false when it is not 0 to 9.
bool keepCompression(int* compression) {
  if (optionArgument == nullptr) return true;
  long long level = 0;
  if (fieldpair::readDecimal(optionArgument, &level) == fieldpair::Decimal::TooLarge ||
      level < 0 || level > 9) {
    std::fputs("Compression must be set to between 0 and 9\n", stderr);
    return false;
  }
  *compression = static_cast<int>(level);
  return true;
}

// Reads the options into settings. Returns the exit status when the run
// ends here, or -1 to go on with the import.
int scanOptions(int argc, char** argv, Settings* settings) {
  auto ownLetter = [settings](int letter) {
    QV_CreationChoices* creation = &settings->creation;
    if (letter == 'z') return keepCompression(&creation->compression) ? -1 : 1;
    if (letter == 's') {
      creation->shuffle = 1;
      return -1;
    }
    if (letter == 'k') {
      if (optionArgument == nullptr) return -1;  // a missing argument, as for -i and -o
      settings->autoChunks = std::strcmp(optionArgument, "auto") == 0;
      if (settings->autoChunks) {
        creation->chunkRank = 0;
        return -1;
      }
      return qvpack::readChunkExtents(optionArgument, creation) ? -1 : 1;
    }
    qvtools::keepArgument(letter == 'i' ? &settings->inputPrefix : &settings->outputFile);
    return -1;
  };
  int status = qvtools::scanProgramOptions(argc, argv, "hdvi:o:z:k:s", {printUsage, printVersion},
                                           ownLetter, &settings->debug);
  if (status >= 0) return status;
  if (!settings->inputPrefix || !settings->outputFile) {
    printUsage(stderr, false);
    return 1;
  }
  return -1;
}

// Gives node the value: a scalar when the first extent is 0, else an array.
bool setValue(QV_Node* node, const fieldpair::InfoValues& info, const fieldpair::Extents& extents,
              const char* buffer) {
  std::size_t elementSize = static_cast<std::size_t>(info.elementSize);
  if (extents.isScalar()) {
    if (setNodeScalarValue(node, elementSize, buffer, info.format.c_str(), -1)) return true;
    std::fputs("Failed to set scalar value\n", stderr);
    return false;
  }
  if (setNodeArrayValue(node, elementSize, extents.rank, extents.dims, buffer,
                        info.format.c_str(), -1)) {
    return true;
  }
  std::fputs("Failed to set array value\n", stderr);
  return false;
}

// Builds the node of the pair: reads and checks the info file, checks the
// chunks and shuffle chosen in settings against the field (making those
// of -k auto) before a byte of the data file is read, then checks the data
// file and gives the node its value, or for an array dataset only its
// shape, the values to be streamed from the data file into the dataset
// once it is made. None after a message.
fieldpair::OwnedNode readField(std::FILE* infoFile, std::FILE* dataFile,
                               const fieldpair::PairNames& names, Settings* settings) {
  const bool debug = settings->debug;
  fieldpair::InfoValues info;
  if (!fieldpair::readInfo(infoFile, names.info, debug, &info)) return nullptr;
  if (!fieldpair::checkInfoValues(info)) return nullptr;
  const char* fieldName = info.fieldName.c_str();
  fieldpair::OwnedNode node(info.isAttribute() ? createAttributeNode(fieldName)
                                               : createDatasetNode(fieldName));
  if (!node) {
    std::fprintf(stderr, "Failed to allocate %s node for %s\n", info.kind.c_str(), fieldName);
    return nullptr;
  }
  fieldpair::Extents extents;
  std::uint64_t length = 0;
  if (!fieldpair::parseDimensions(info.dimsText, &extents) ||
      !fieldpair::expectedDataLength(info.elementSize, extents.elementCount, &length)) {
    return nullptr;
  }
  const qvpack::FieldShape shape{fieldName, !info.isAttribute(),
                                 extents.isScalar() ? 0 : extents.rank, extents.dims,
                                 static_cast<std::uint64_t>(info.elementSize)};
  if (!qvpack::checkCreationChoices(&settings->creation, settings->autoChunks, shape) ||
      !fieldpair::checkDataLength(dataFile, length)) {
    return nullptr;
  }
  if (!info.isAttribute() && !extents.isScalar()) {
    // Read from start to end once: the system may read well ahead.
    posix_fadvise(fileno(dataFile), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (std::fseek(dataFile, 0, SEEK_SET) != 0 ||
        !setNodeArrayShape(node.get(), static_cast<std::size_t>(info.elementSize), extents.rank,
                           extents.dims, info.format.c_str())) {
      std::fputs("Failed to set array value\n", stderr);
      return nullptr;
    }
    return node;
  }
  fieldpair::DataBuffer buffer = fieldpair::readData(dataFile, length);
  if (!buffer || !setValue(node.get(), info, extents, buffer.get())) return nullptr;
  // The node's copy is what gets written: the data file's bytes go now, so
  // that the field is held twice only while it was copied.
  buffer.reset();
  return node;
}

// Keeps the system's reason for the failure just seen, or else HDF5's,
// unless a reason is kept already.
void keepReason(std::string* reason) {
  if (reason->empty()) *reason = qvreasons::systemReason(errno);
  if (reason->empty()) *reason = qvreasons::hdf5Reason();
}

// Closes the file of the open dataset, then the dataset: the last closing
// writes the file's end. Returns whether the file was written whole (and
// written says so); a failure's reason is kept in *reason.
bool closeWritten(hid_t dataset, bool written, std::string* reason) {
  qv::Handle file = qv::fileHandle(H5Iget_file_id(dataset));
  if (!written && file) qv::abandonWrites(file.get());
  errno = 0;
  bool closed = closeDataset(dataset) >= 0;
  closed = file && qv::statusWithReason(H5Fclose(file.release())) >= 0 && closed;
  if (!closed && written) keepReason(reason);
  return closed && written;
}

// Fills a piece of a streamed field from the data file.
struct DataSource {
  std::FILE* file;
  qvtools::Progress* progress;
  bool failed = false;  // a read came short
};
int fillFromData(void* bytes, size_t size, void* context) {
  auto* source = static_cast<DataSource*>(context);
  if (std::fread(bytes, 1, size, source->file) == size) {
    source->progress->advance(size);
    return 1;
  }
  source->failed = true;
  return 0;
}

// Whether the dataset's chunks or shuffle are the user's: its values then
// go in chunks gathered from the data file.
bool choosesLayout(const QV_CreationChoices& creation) {
  return creation.compression > 0 && (creation.chunkRank > 0 || creation.shuffle);
}

// Writes the values of node's open dataset, in the chunks chosen, from the
// data file: each chunk's values read where they lie, on the worker
// threads; a dataset whose type is not the data file's byte for byte gets
// them in slabs through HDF5's filters. A read that fails is noted in
// source.
bool writeChosenLayout(const QV_Node* node, DataSource* source) {
  const int descriptor = fileno(source->file);
  qvtools::Progress* progress = source->progress;
  const qv::ChosenChunks written = qv::writeChosenChunks(
      node->hdfId, node->typeId, 0,
      [descriptor, progress](void* into, std::size_t bytes, std::uint64_t at) {
        if (!qv::readFileBytes(descriptor, at, into, bytes)) return false;
        progress->advance(bytes);
        return true;
      });
  if (written == qv::ChosenChunks::NotWritten) {
    return streamSlabsToDataset(node->hdfId, node->typeId, 0, fillFromData, source) == 0;
  }
  if (written == qv::ChosenChunks::ReadFailed) source->failed = true;
  return written == qv::ChosenChunks::Written;
}

// Writes the list's one field to a temporary beside output and puts it in
// place of output only when the file is complete; a failure leaves output
// as it was and keeps why, where that is known, in *reason. A dataset node
// without its values gets them streamed from data; *readFailed tells
// whether reading data failed (after its message).
bool writeComplete(fieldpair::OwnedList list, const char* output, const Settings& settings,
                   std::FILE* data, std::string* reason, bool* readFailed) {
  qvtools::PendingOutput pending;
  if (!pending.prepare(output, qvtools::Writer::kSeeks)) {
    *reason = std::string(output) + ": " + qvreasons::systemReason(errno);
    return false;
  }
  std::string name = pending.nameWithin(fieldpair::kMaxNameLength);
  if (name.empty()) return false;
  std::strcpy(list->filename, name.c_str());
  // A format no type can be made from is the reason of itself.
  *reason = qvpack::formatReason(list->nodes[0]->format,
                                 list->nodes[0]->valueShape == ARRAY_VALUE);
  bool written = writeNodeListWithChoices(list.get(), &settings.creation) != 0;
  if (!written) keepReason(reason);
  // The dataset the writer leaves open keeps the file open: its closing is
  // done here, where a failure can be seen.
  QV_Node* node = list->nodes[0];
  if (written && node->kind == DATASET_NODE && node->hdfId >= 0 && node->data == nullptr) {
    std::uint64_t total = node->elementSize;
    for (int d = 0; d < node->ndims; ++d) total *= node->dims[d];
    qvtools::Progress progress(total);
    DataSource source{data, &progress};
    errno = 0;
    written = choosesLayout(settings.creation)
                  ? writeChosenLayout(node, &source)
                  : streamSlabsToDataset(node->hdfId, node->typeId, 0, fillFromData, &source) == 0;
    progress.clear();
    // A data file that stops short is the failure of itself, as when it
    // is read whole.
    if (source.failed) {
      std::fputs("Failed to read data\n", stderr);
      *readFailed = true;
    }
    if (!written && !source.failed) keepReason(reason);
  }
  if (node->kind == DATASET_NODE && node->hdfId >= 0) {
    written = closeWritten(node->hdfId, written, reason);
    node->hdfId = -1;
  }
  list.reset();
  // Releasing a node switches HDF5's error reports on, whatever the level.
  setDebugLevel(settings.debug ? 2 : 0);
  if (!written) return false;
  reason->clear();
  errno = 0;
  if (qvtools::commitOutputs({&pending})) return true;
  keepReason(reason);
  return false;
}

int importField(Settings settings) {
  const char* prefix = settings.inputPrefix->c_str();
  const char* output = settings.outputFile->c_str();
  if (!fieldpair::fitsLength("input prefix", prefix, fieldpair::kMaxPrefixLength) ||
      !fieldpair::fitsLength("output file name", output, fieldpair::kMaxNameLength)) {
    return 1;
  }
  fieldpair::OwnedList list(createNodeList());
  if (!list) {
    std::fputs("Failed to allocate nodelist\n", stderr);
    return 1;
  }
  fieldpair::PairNames names = fieldpair::pairNames(prefix);
  fieldpair::File info(std::fopen(names.info.c_str(), "r"));
  if (!info) {
    std::fprintf(stderr, "Could not open info file '%s' for reading\n", names.info.c_str());
    return 1;
  }
  fieldpair::File data(std::fopen(names.data.c_str(), "rb"));
  // A directory opens, but holds no bytes to read.
  if (!data || fieldpair::isDirectory(data.get())) {
    std::fprintf(stderr, "Could not open data file '%s' for reading\n", names.data.c_str());
    return 1;
  }
  fieldpair::OwnedNode node = readField(info.get(), data.get(), names, &settings);
  if (!node) return 1;
  if (!appendNode(list.get(), node.get())) {
    std::fprintf(stderr, "Failed to add node (%s) to nodelist\n", node->name);
    return 1;
  }
  node.release();  // the list owns it now
  std::string reason;
  bool readFailed = false;
  if (!writeComplete(std::move(list), output, settings, data.get(), &reason, &readFailed)) {
    if (readFailed) return 1;
    std::fputs("Failed to write nodelist\n", stderr);
    qvreasons::printReasonLine(reason);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  initialiseLibrary();
  setDebugLevel(0);
  programName = argc > 0 ? argv[0] : "qvpack";
  Settings settings;
  int status = scanOptions(argc, argv, &settings);
  if (status >= 0) return status;
  if (!qvsandbox::settingsHonoured(programName)) return 1;
  status = importField(settings);
  // HDF5 keeps a file whose closing failed (its last writes failed: a full
  // disk) and crashes trying to close it again as the program exits; the
  // output is settled by now, so the run ends without that attempt.
  if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE) > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

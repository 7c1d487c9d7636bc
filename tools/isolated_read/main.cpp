// qvcore-isolated-read --list FILE: lists FILE on standard output as
// qvshow -j does, scanned in the same sealed child; ends with 0 for a whole
// listing, 3 for one that says what it left out (on standard error), or
// with what the sandbox says.
//
// qvcore-isolated-read FILE FIELD FD START COUNT [STEP]: reads one field of FILE,
// or a slab of it, in the reading programs' sealed child and writes it to
// the shared-memory descriptor FD the caller passed: a header of two 64-bit
// numbers (the length of the JSON text that follows, and the offset of the
// values), the JSON {"dtype": ..., "shape": [...]}, then the values in the
// machine's native layout. START and COUNT are comma-separated entries, or
// "-" for the origin and for the rest of the field. STEP (entries of 1 or
// more) keeps every STEP-th value of a dataset's slab from its start, and
// only those are handed over. With --dataset or --attribute first, FIELD
// is the full name of a dataset or attribute as a listing gave it, which is
// read without a scan of the file. Ends with the programs'
// statuses; a failure is said on standard error, the sandbox's own lines
// (a crash, a limit) as the programs say them.
#include <hdf5.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/access.h"
#include "isolated_read/dtype_text.h"
#include "isolated_read/stepped_read.h"
#include "nodes/nodes.h"
#include "qvshow/listing.h"
#include "read/read.h"
#include "sandbox/sandbox.h"
#include "sandbox/sandbox_parts.h"

namespace {

// The stored chunks a read holds at once, as the module's in-process reads.
constexpr size_t kStoredBudget = 6 << 20;
// Where the values start: past the header, aligned for any element.
constexpr size_t kValueAlignment = 64;
// The most memory the covering slabs of a stepped read take at once, as
// the module's in-process reads.
constexpr size_t kCoveringBudget = 64 << 20;

struct Request {
  std::string file;
  std::string field;
  int descriptor = -1;
  std::vector<hsize_t> start;  // empty: the origin
  std::vector<hsize_t> count;  // empty: the rest of the field
  bool hasStart = false;
  bool hasCount = false;
  std::vector<hsize_t> step;  // empty: every value
  bool hasStep = false;
  // A name a listing gave, read without a scan: of a dataset, or of an
  // attribute.
  enum class Listed { kNo, kDataset, kAttribute } listed = Listed::kNo;
};

bool parseEntries(const char* text, std::vector<hsize_t>* entries, bool* given) {
  *given = std::strcmp(text, "-") != 0;
  if (!*given) return true;
  const char* at = text;
  while (*at != '\0') {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(at, &end, 10);
    if (end == at || errno != 0 || (*end != ',' && *end != '\0')) return false;
    entries->push_back(value);
    at = *end == ',' ? end + 1 : end;
  }
  return true;
}

// Says why the read failed, with what the library said, and returns 1.
int failed(const std::string& why) {
  std::string said = libraryMessages();
  if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
  std::fputs(said.c_str(), stderr);
  return 1;
}

int handOverFailed() {
  return failed(std::string("the values cannot be handed over: ") + std::strerror(errno));
}

bool writeAll(int descriptor, const void* bytes, size_t length, off_t offset) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t written = pwrite(descriptor, at, length, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    length -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

// Writes the header for values of node in shape; *offset is where the
// values go.
int writeHeader(const Request& request, const QV_Node& node, const std::vector<hsize_t>& shape,
                size_t* offset) {
  std::string dtype, why;
  if (!isolatedread::dtypeText(node, &dtype, &why)) return failed(why);
  std::string text = "{\"dtype\":" + dtype + ",\"shape\":[";
  for (size_t d = 0; d < shape.size(); ++d) text += (d > 0 ? "," : "") + std::to_string(shape[d]);
  text += "]}";
  std::uint64_t header[2] = {text.size(), 0};
  *offset = (sizeof header + text.size() + kValueAlignment - 1) / kValueAlignment * kValueAlignment;
  header[1] = *offset;
  if (!writeAll(request.descriptor, header, sizeof header, 0) ||
      !writeAll(request.descriptor, text.data(), text.size(), sizeof header)) {
    return handOverFailed();
  }
  return 0;
}

int writeValues(const Request& request, const QV_Node& node, const std::vector<hsize_t>& shape,
                const void* values, size_t bytes) {
  size_t offset = 0;
  if (writeHeader(request, node, shape, &offset) != 0) return 1;
  if (ftruncate(request.descriptor, static_cast<off_t>(offset + bytes)) != 0 ||
      !writeAll(request.descriptor, values, bytes, static_cast<off_t>(offset))) {
    return handOverFailed();
  }
  return 0;
}

// Refuses values the memory limit would refuse: the shared memory they
// are read into is not counted by it.
bool withinMemoryLimit(const QV_Node& node, size_t bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      bytes <= limit.rlim_cur) {
    return true;
  }
  std::fprintf(stderr, "Not enough memory to read '%s'\n", node.name);
  qvsandbox::noteRefusedAllocation();
  return false;
}

// Reads the slab (every step-th value of it) straight into the shared
// memory, past the header.
int readIntoSharedMemory(const Request& request, const QV_Node& node, hid_t file,
                         std::vector<hsize_t>& first, std::vector<hsize_t>& length,
                         const std::vector<hsize_t>& step) {
  size_t element = H5Tget_size(node.typeId), bytes = element;
  std::vector<hsize_t> kept(length.size());
  for (size_t d = 0; d < length.size(); ++d) {
    kept[d] = step.empty() ? length[d] : isolatedread::keptOf(length[d], step[d]);
    bytes *= kept[d];
  }
  if (!withinMemoryLimit(node, bytes)) return 1;
  size_t offset = 0;
  if (writeHeader(request, node, kept, &offset) != 0) return 1;
  size_t total = offset + bytes;
  if (ftruncate(request.descriptor, static_cast<off_t>(total)) != 0) return handOverFailed();
  if (bytes == 0) return 0;
  void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, request.descriptor, 0);
  if (mapped == MAP_FAILED) return handOverFailed();
  // Shared memory comes in the system's small pages unless the machine lets
  // it have huge ones (transparent_hugepage/shmem_enabled "advise"), which
  // this asks for: each small page is made, zeroed, entered in the page
  // cache and freed again on its own, the most of what this handover costs
  // beside the read in the caller's process (whose array has huge pages).
  // Asking for the pages up front, on one thread or on several, costs as
  // much as the read's threads taking them where they first write.
  madvise(mapped, total, MADV_HUGEPAGE);
  char* values = static_cast<char*>(mapped) + offset;
  int read = step.empty() ? readDatasetSlabWithin(file, node.name, node.ndims, first.data(),
                                                  length.data(), values, bytes, kStoredBudget)
                          : isolatedread::readStepped(file, node.name, first, length, step,
                                                      element, values, kCoveringBudget,
                                                      kStoredBudget);
  munmap(mapped, total);
  return read ? 0 : failed("");
}

// The slab asked for, checked against the field's extents.
bool slabOf(const Request& request, const QV_Node& node, std::vector<hsize_t>* first,
            std::vector<hsize_t>* length, std::string* why) {
  size_t rank = static_cast<size_t>(node.ndims);
  *first = request.hasStart ? request.start : std::vector<hsize_t>(rank, 0);
  if (first->size() != rank) {
    *why = "start has " + std::to_string(first->size()) + " entries for a field of rank " +
           std::to_string(rank);
    return false;
  }
  length->clear();
  for (size_t d = 0; d < rank && !request.hasCount; ++d) {
    length->push_back((*first)[d] <= node.dims[d] ? node.dims[d] - (*first)[d] : 0);
  }
  if (request.hasCount) *length = request.count;
  if (length->size() != rank) {
    *why = "count has " + std::to_string(length->size()) + " entries for a field of rank " +
           std::to_string(rank);
    return false;
  }
  // The whole field, of any extents (none of them, too).
  if (!request.hasStart && !request.hasCount) return true;
  for (size_t d = 0; d < rank; ++d) {
    std::string i = std::to_string(d);
    if ((*length)[d] < 1) {
      *why = "count[" + i + "] is 0, below 1";
      return false;
    }
    if ((*first)[d] + (*length)[d] > node.dims[d]) {
      *why = "start[" + i + "] + count[" + i + "] is " + std::to_string((*first)[d] + (*length)[d]) +
             ", past the extent " + std::to_string(node.dims[d]);
      return false;
    }
  }
  return true;
}

// Closes the file when the scope ends.
class FileGuard {
 public:
  explicit FileGuard(hid_t file) : file_(file) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() {
    if (file_ >= 0) closeDataFile(file_);
  }
  hid_t get() const { return file_; }

 private:
  hid_t file_;
};

// Values the library placed in a node (an attribute, variable-length
// strings), handed over whole or as the slab asked for.
int writeNodeData(const Request& request, QV_Node* node) {
  std::vector<hsize_t> first, length;
  std::string why;
  if (!slabOf(request, *node, &first, &length, &why)) return failed(why);
  size_t bytes = 0;
  std::unique_ptr<void, decltype(&std::free)> data(takeNodeData(node, &bytes), &std::free);
  if (!data) return failed("the library gave no values");
  size_t points = 1;
  for (int d = 0; d < node->ndims; ++d) points *= node->dims[d];
  size_t element = points > 0 ? bytes / points : 0;
  bool whole = !request.hasStart && !request.hasCount;
  if (whole || node->ndims == 0) return writeValues(request, *node, length, data.get(), bytes);
  // A slab of values in memory: its rows gathered, the last dimension's
  // runs at a time.
  size_t slabPoints = 1;
  for (hsize_t extent : length) slabPoints *= extent;
  std::vector<char> slab(slabPoints * element);
  size_t rank = length.size();
  size_t run = length[rank - 1] * element;
  std::vector<hsize_t> index(rank, 0);
  for (size_t out = 0; out < slab.size(); out += run) {
    size_t at = 0;
    for (size_t d = 0; d < rank; ++d) at = at * node->dims[d] + first[d] + index[d];
    std::memcpy(slab.data() + out, static_cast<const char*>(data.get()) + at * element, run);
    for (size_t d = rank - 1; d-- > 0;) {
      if (++index[d] < length[d]) break;
      index[d] = 0;
    }
  }
  return writeValues(request, *node, length, slab.data(), slab.size());
}

// The values of a dataset's node.
int readDataset(const Request& request, QV_Node* node, hid_t file) {
  if (!describeDatasetNode(file, node)) return failed("");
  if (node->data != nullptr && !request.hasStep) return writeNodeData(request, node);
  if (node->data != nullptr) return failed("the values of its type are not read with steps");
  std::vector<hsize_t> first, length;
  std::string why;
  if (!slabOf(request, *node, &first, &length, &why)) return failed(why);
  if (request.hasStep && request.step.size() != length.size()) {
    return failed("step has " + std::to_string(request.step.size()) +
                  " entries for a field of rank " + std::to_string(length.size()));
  }
  bool stepped = false;
  for (size_t d = 0; d < request.step.size(); ++d) {
    if (request.step[d] < 1) return failed("step[" + std::to_string(d) + "] is 0, below 1");
    stepped = stepped || request.step[d] > 1;
  }
  return readIntoSharedMemory(request, *node, file, first, length,
                              stepped ? request.step : std::vector<hsize_t>());
}

// A name the caller's listing gave: its node made and filled by name, as
// the module's in-process objects read, with no scan of the file.
int readListedField(const Request& request) {
  FileGuard file(openDataFile(request.file.c_str(), "r"));
  if (file.get() < 0) return failed("");
  bool attribute = request.listed == Request::Listed::kAttribute;
  std::unique_ptr<QV_Node, decltype(&destroyNode)> node(
      attribute ? createAttributeNode(request.field.c_str())
                : createDatasetNode(request.field.c_str()),
      &destroyNode);
  if (!node) return failed("its name cannot be held in a node");
  if (!attribute) return readDataset(request, node.get(), file.get());
  if (request.hasStep) return failed("an attribute is not read with steps");
  if (!fillNodeData(file.get(), node.get())) return failed("");
  return writeNodeData(request, node.get());
}

int readField(const Request& request) {
  if (request.hasStep && !request.hasCount) return failed("a step needs the slab's count");
  if (request.listed != Request::Listed::kNo) return readListedField(request);
  std::unique_ptr<QV_NodeList, decltype(&destroyNodeList)> nodes(scanFile(request.file.c_str()),
                                                                  &destroyNodeList);
  if (!nodes) return failed("");
  QV_Node* node = findFieldNode(nodes.get(), request.field.c_str());
  if (node == nullptr) return failed("");
  if (node->kind == ATTRIBUTE_NODE) {
    if (request.hasStep) return failed("an attribute is not read with steps");
    if (!markNodeForFetch(nodes.get(), request.field.c_str()) || !fetchMarkedNodeData(nodes.get())) {
      return failed("");
    }
    return writeNodeData(request, node);
  }
  if (node->kind != DATASET_NODE) return failed("it is not a dataset or an attribute");
  FileGuard file(openDataFile(nodes->filename, "r"));
  if (file.get() < 0) return failed("");
  return readDataset(request, node, file.get());
}

// A listing that left something out still lists the rest: told apart from
// a child that failed (status 1) by a status of its own.
constexpr int kListedInPart = 3;

int listIsolated(const char* fileName) {
  qvsandbox::ChildRun run;
  run.program = "qvcore";
  run.inputFile = fileName;
  run.readsValues = false;
  return qvsandbox::runInChild(run, [fileName] {
    int status = qvshow::listFile(fileName, qvshow::ListingForm::kJson);
    return status == 0 ? 0 : kListedInPart;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) return listIsolated(argv[2]);
  Request request;
  if (argc > 1 && (std::strcmp(argv[1], "--dataset") == 0 ||
                   std::strcmp(argv[1], "--attribute") == 0)) {
    request.listed = argv[1][2] == 'd' ? Request::Listed::kDataset : Request::Listed::kAttribute;
    ++argv;
    --argc;
  }
  if ((argc != 6 && argc != 7) || !parseEntries(argv[4], &request.start, &request.hasStart) ||
      !parseEntries(argv[5], &request.count, &request.hasCount) ||
      (argc == 7 && !parseEntries(argv[6], &request.step, &request.hasStep))) {
    std::fprintf(stderr,
                 "Usage: qvcore-isolated-read [--dataset | --attribute] FILE FIELD FD START COUNT "
                 "[STEP], or --list FILE\n");
    return 2;
  }
  request.file = argv[1];
  request.field = argv[2];
  request.descriptor = std::atoi(argv[3]);
  qvsandbox::ChildRun run;
  run.program = "qvcore";
  run.inputFile = request.file;
  return qvsandbox::runInChild(run, [&request] { return readField(request); });
}

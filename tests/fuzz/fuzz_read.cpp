// Fuzzes the read path on a file made from the input: the structure scan,
// marking every node and fetching them all, then each node the first fetch
// did not reach on its own, writing every filled value out as a field file
// pair would (to /dev/null), and releasing the list. The nodes must hold
// what the scan and the fetch promise, and after the scan, and after the
// list is released, no HDF5 object or identifier may be open.
#include <hdf5.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "fieldpair/fieldpair.h"
#include "fuzz_check.h"
#include "nodes/nodes.h"
#include "read/read.h"

namespace {

std::string inputPath;

// Identifiers of one kind are numbered upwards, so a fresh one made after
// each input shows which were made since the last; none of those may still
// be valid.
class KindWatch {
 public:
  KindWatch(hid_t (*make)(), herr_t (*close)(hid_t)) : make_(make), close_(close) {
    last_ = make_();
    close_(last_);
  }
  bool noneLeftOpen() {
    hid_t probe = make_();
    bool none = true;
    for (hid_t id = last_ + 1; id < probe; ++id) {
      if (H5Iis_valid(id) > 0) {
        std::fprintf(stderr, "identifier %lld (type %d) left open\n", static_cast<long long>(id),
                     static_cast<int>(H5Iget_type(id)));
        none = false;
      }
    }
    close_(probe);
    last_ = probe;
    return none;
  }

 private:
  hid_t (*make_)();
  herr_t (*close_)(hid_t);
  hid_t last_;
};

hid_t makeType() { return H5Tcopy(H5T_NATIVE_INT); }
hid_t makeSpace() { return H5Screate(H5S_SCALAR); }
hid_t makeList() { return H5Pcreate(H5P_FILE_ACCESS); }

std::vector<KindWatch>* watches;

bool writeInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(inputPath.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Fetches, one at a time, the nodes a failed fetch of all left marked. The
// nodes that fail on their own are left marked.
void fetchEachLeft(QV_NodeList* list) {
  std::vector<QV_Node*> left;
  for (int i = 0; i < list->nodeCount; ++i) {
    if (list->nodes[i]->mark == MARK_SELECTED) left.push_back(list->nodes[i]);
    list->nodes[i]->mark = MARK_NONE;
  }
  std::vector<QV_Node*> failed;
  for (QV_Node* node : left) {
    node->mark = MARK_SELECTED;
    if (fetchMarkedNodeData(list) == 0) failed.push_back(node);
    node->mark = MARK_NONE;
  }
  for (QV_Node* node : failed) node->mark = MARK_SELECTED;
}

// What the scan promises of every node.
void checkScanned(const QV_NodeList* list) {
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    FUZZ_CHECK(node->name[0] == '/');
    FUZZ_CHECK(memchr(node->name, '\0', sizeof node->name) != nullptr);
    FUZZ_CHECK(node->kind >= ATTRIBUTE_NODE && node->kind <= DATATYPE_NODE);
  }
  FUZZ_CHECK(list->currentPath[0] == '\0');
}

// A filled value: its extents, its buffer as long as they and its type say
// (every byte of it is read), and the members of its native compound type
// inside the type.
void checkValue(const QV_Node* node, std::FILE* sink) {
  FUZZ_CHECK(node->ndims >= 0 && node->ndims <= QV_MAX_RANK);
  FUZZ_CHECK(node->typeId >= 0 && node->data != nullptr);
  std::size_t points = 1;
  for (int i = 0; i < node->ndims; ++i) points *= node->dims[i];
  FUZZ_CHECK(node->privateDataBytes == points * H5Tget_size(node->typeId));
  unsigned sum = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(node->data);
  for (std::size_t i = 0; i < node->privateDataBytes; ++i) sum += bytes[i];
  std::fprintf(sink, "%u", sum);
  if (const CompoundTypeDescription* description = node->compoundDescription) {
    for (int i = 0; i < description->attributeCount; ++i) {
      const CompoundTypeAttribute* member = description->attributes[i];
      FUZZ_CHECK(member->offset >= 0 && member->size >= 0);
      FUZZ_CHECK(static_cast<std::size_t>(member->offset) + static_cast<std::size_t>(member->size) <=
                 description->size);
    }
  }
  // As qvunpack writes it.
  std::uint64_t count = 0;
  if (!fieldpair::nodeElementCount(*node, &count)) return;
  std::size_t elementSize = fieldpair::bufferElementSize(*node);
  FUZZ_CHECK(fieldpair::writeInfo(sink, *node, elementSize));
  FUZZ_CHECK(fieldpair::writeData(sink, *node, elementSize, count));
}

void checkFilled(const QV_NodeList* list) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return;
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    bool value = node->kind == ATTRIBUTE_NODE || node->kind == DATASET_NODE;
    if (value && node->mark == MARK_NONE) checkValue(node, sink);
    if (node->kind == DATATYPE_NODE && node->mark == MARK_NONE) {
      FUZZ_CHECK(node->compoundDescription != nullptr);
    }
  }
  std::fclose(sink);
}

}  // namespace

// What the listing scan hands over stays within its record's bounds.
void checkFacts(const QV_Node* node, const QV_NodeFacts* facts, void*) {
  FUZZ_CHECK(node != nullptr && facts != nullptr);
  FUZZ_CHECK(facts->rank >= 0 && facts->rank <= H5S_MAX_RANK);
  FUZZ_CHECK(facts->chunkRank >= 0 && facts->chunkRank <= H5S_MAX_RANK);
  FUZZ_CHECK(facts->filterCount >= 0 && facts->filterCount <= QV_MAX_FILTERS);
  FUZZ_CHECK(facts->valueLength < QV_VALUE_TEXT_LENGTH);
  FUZZ_CHECK(facts->value[facts->valueLength] == '\0');
  FUZZ_CHECK(std::memchr(facts->format, '\0', sizeof facts->format) != nullptr);
  // A type described is one whole JSON object, and has its short form.
  if (facts->typeJson != nullptr) {
    std::size_t length = std::strlen(facts->typeJson);
    FUZZ_CHECK(length > 1 && facts->typeJson[0] == '{' && facts->typeJson[length - 1] == '}');
    FUZZ_CHECK(facts->typeText != nullptr);
  }
  FUZZ_CHECK(std::memchr(facts->fillValue, '\0', sizeof facts->fillValue) != nullptr);
}

void checkLink(const char* name, const QV_LinkFact* link, void*) {
  FUZZ_CHECK(name != nullptr && link != nullptr && link->target != nullptr);
  FUZZ_CHECK(link->kind == QV_LINK_SOFT || link->kind == QV_LINK_EXTERNAL);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initialiseLibrary();
  setDebugLevel(0);
  const char* dir = std::getenv("TMPDIR");
  inputPath = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/qvfuzz-read-" +
              std::to_string(static_cast<long>(getpid())) + ".h5";
  watches = new std::vector<KindWatch>{{makeType, H5Tclose}, {makeSpace, H5Sclose},
                                       {makeList, H5Pclose}};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!writeInput(data, size)) return 0;
  QV_NodeList* list = scanFile(inputPath.c_str());
  FUZZ_CHECK(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0);
  if (list != nullptr) {
    checkScanned(list);
    markAllNodesForFetch(list);
    if (fetchMarkedNodeData(list) == 0) fetchEachLeft(list);
    checkFilled(list);
    // The nodes own the native types of their values until released.
    destroyNodeList(list);
    FUZZ_CHECK(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0);
  }
  QV_NodeList* listed = scanFileWithFacts(inputPath.c_str(), checkFacts, nullptr);
  FUZZ_CHECK(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0);
  destroyNodeList(listed);
  listed = scanFileWithLinks(inputPath.c_str(), checkFacts, checkLink, nullptr);
  FUZZ_CHECK(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0);
  destroyNodeList(listed);
  for (KindWatch& watch : *watches) FUZZ_CHECK(watch.noneLeftOpen());
  std::remove(inputPath.c_str());
  return 0;
}

// Fuzzes the read path on a file made from the input: the structure scan,
// marking every node and fetching them all, then each node the first fetch
// did not reach on its own, and releasing the list. After the scan, and
// after the list is released, no HDF5 object or identifier may be open.
#include <hdf5.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "access/access.h"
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

// Fetches, one at a time, the nodes a failed fetch of all left marked.
void fetchEachLeft(QV_NodeList* list) {
  std::vector<QV_Node*> left;
  for (int i = 0; i < list->nodeCount; ++i) {
    if (list->nodes[i]->mark == MARK_SELECTED) left.push_back(list->nodes[i]);
    list->nodes[i]->mark = MARK_NONE;
  }
  for (QV_Node* node : left) {
    node->mark = MARK_SELECTED;
    fetchMarkedNodeData(list);
    node->mark = MARK_NONE;
  }
}

}  // namespace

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
    markAllNodesForFetch(list);
    if (fetchMarkedNodeData(list) == 0) fetchEachLeft(list);
    // The nodes own the native types of their values until released.
    destroyNodeList(list);
    FUZZ_CHECK(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0);
  }
  for (KindWatch& watch : *watches) FUZZ_CHECK(watch.noneLeftOpen());
  std::remove(inputPath.c_str());
  return 0;
}

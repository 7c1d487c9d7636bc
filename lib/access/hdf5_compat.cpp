#include "access/hdf5_compat.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "access/file_paths.h"
#include "access/handle.h"

#if H5_VERSION_GE(1, 12, 0)
#include <H5VLnative.h>
#endif

#if !H5_VERSION_GE(1, 10, 3)
#include <H5DOpublic.h>  // the high-level library's direct chunk write
#endif

namespace qv {

namespace {
// The low word of the address, and where unsigned long is narrower than an
// address, its high 32 bits in the second word.
void splitAddress(haddr_t addr, unsigned long objno[2]) {
  const unsigned long long wide = addr;
  objno[0] = static_cast<unsigned long>(wide);
  objno[1] = sizeof(unsigned long) < sizeof(wide) ? static_cast<unsigned long>(wide >> 32) : 0;
}
}  // namespace

namespace {
// An object's basic information and the address of its header.
bool basicInfoOf(hid_t object, H5O_info_t* info, haddr_t* address) {
#if H5_VERSION_GE(1, 12, 0)
  if (H5Oget_info3(object, info, H5O_INFO_BASIC) < 0) return false;
  if (H5VLnative_token_to_addr(object, info->token, address) < 0) return false;
#else
  if (H5Oget_info2(object, info, H5O_INFO_BASIC) < 0) return false;
  *address = info->addr;
#endif
  return true;
}
}  // namespace

haddr_t headerAddressOf(const ObjectId& id) {
  const unsigned long long high =
      sizeof(unsigned long) < sizeof(unsigned long long) ? id.objno[1] : 0;
  return static_cast<haddr_t>(static_cast<unsigned long long>(id.objno[0]) | (high << 32));
}

bool objectIdOf(hid_t object, ObjectId* id) {
  H5O_info_t info;
  haddr_t addr = 0;
  if (!basicInfoOf(object, &info, &addr)) return false;
  splitAddress(addr, id->objno);
  id->fileno = info.fileno;
  return true;
}

LinkTarget linkTarget(hid_t group, const char* name, const H5L_info_t* info) {
  LinkTarget target;
  if (info == nullptr || info->type != H5L_TYPE_HARD) return target;
  H5O_info_t object;
#if H5_VERSION_GE(1, 12, 0)
  H5O_native_info_t native;
  if (H5Oget_info_by_name3(group, name, &object, H5O_INFO_BASIC | H5O_INFO_NUM_ATTRS,
                           H5P_DEFAULT) < 0 ||
      H5Oget_native_info_by_name(group, name, &native, H5O_NATIVE_INFO_HDR, H5P_DEFAULT) < 0) {
    return target;
  }
  haddr_t addr = 0;
  if (H5VLnative_token_to_addr(group, object.token, &addr) < 0) return target;
  splitAddress(addr, target.id.objno);
  target.tracksAttributeOrder = (native.hdr.flags & H5O_HDR_ATTR_CRT_ORDER_TRACKED) != 0;
#else
  if (H5Oget_info_by_name2(group, name, &object,
                           H5O_INFO_BASIC | H5O_INFO_NUM_ATTRS | H5O_INFO_HDR,
                           H5P_DEFAULT) < 0) {
    return target;
  }
  splitAddress(object.addr, target.id.objno);
  target.tracksAttributeOrder = (object.hdr.flags & H5O_HDR_ATTR_CRT_ORDER_TRACKED) != 0;
#endif
  target.type = object.type;
  target.id.fileno = object.fileno;
  target.attributeCount = object.num_attrs;
  return target;
}

herr_t iterateAttributesOf(hid_t group, const char* name, const LinkTarget& target,
                           H5A_operator2_t visit, void* data) {
  H5_index_t index = target.tracksAttributeOrder ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
  H5_iter_order_t order = target.tracksAttributeOrder ? H5_ITER_INC : H5_ITER_NATIVE;
  // One pass over the attributes: looking each up by its index would take
  // time that grows with the square of their number.
  return H5Aiterate_by_name(group, name, index, order, nullptr, visit, data, H5P_DEFAULT);
}

herr_t iterateMembersByName(hid_t group, H5L_iterate_t visit, void* data) {
  return H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr, visit, data);
}

herr_t iterateMembersByNameFrom(hid_t group, hsize_t* position, H5L_iterate_t visit, void* data) {
  return H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, position, visit, data);
}

namespace {
bool plistTracksAttributeOrder(hid_t createPlist) {
  unsigned flags = 0;
  if (H5Pget_attr_creation_order(createPlist, &flags) < 0) return false;
  return (flags & H5P_CRT_ORDER_TRACKED) != 0;
}

bool tracksAttributeOrder(hid_t object) {
  H5I_type_t kind = H5Iget_type(object);
  hid_t plist = H5I_BADID;
  if (kind == H5I_GROUP) {
    plist = H5Gget_create_plist(object);
  } else if (kind == H5I_DATASET) {
    plist = H5Dget_create_plist(object);
  } else if (kind == H5I_DATATYPE) {
    plist = H5Tget_create_plist(object);
  }
  Handle owner = plistHandle(plist);
  return owner && plistTracksAttributeOrder(owner.get());
}
}  // namespace

namespace {
herr_t iterateAttributesIn(hid_t object, bool creationOrder, H5A_operator2_t visit, void* data) {
  if (creationOrder) {
    return H5Aiterate2(object, H5_INDEX_CRT_ORDER, H5_ITER_INC, nullptr, visit, data);
  }
  return H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_NATIVE, nullptr, visit, data);
}
}  // namespace

herr_t iterateAttributes(hid_t object, H5A_operator2_t visit, void* data) {
  return iterateAttributesIn(object, tracksAttributeOrder(object), visit, data);
}

herr_t iterateAttributes(hid_t object, hid_t createPlist, H5A_operator2_t visit, void* data) {
  return iterateAttributesIn(object, plistTracksAttributeOrder(createPlist), visit, data);
}

herr_t reclaimVariableData(hid_t type, hid_t space, void* buffer) {
#if H5_VERSION_GE(1, 12, 0)
  return H5Treclaim(type, space, H5P_DEFAULT, buffer);
#else
  return H5Dvlen_reclaim(type, space, H5P_DEFAULT, buffer);
#endif
}

hid_t openReferencedObject(hid_t file, const hobj_ref_t* reference) {
  return H5Rdereference2(file, H5P_DEFAULT, H5R_OBJECT, reference);
}

herr_t setObjectComment(hid_t location, const char* name, const char* comment) {
  return H5Oset_comment_by_name(location, name, comment, H5P_DEFAULT);
}

int arrayTypeShape(hid_t type, hsize_t dims[4], hid_t* elementType) {
  if (H5Tget_class(type) != H5T_ARRAY) return -1;
  int rank = H5Tget_array_ndims(type);
  if (rank < 0) return -1;
  hsize_t all[H5S_MAX_RANK];
  if (H5Tget_array_dims2(type, all) < 0) return -1;
  for (int i = 0; i < 4; ++i) dims[i] = i < rank ? all[i] : 0;
  *elementType = H5Tget_super(type);
  if (*elementType < 0) return -1;
  return rank;
}

hid_t makeArrayType(hid_t element, int ndims, const hsize_t* dims) {
  if (ndims <= 0) return H5Tcopy(element);
  return H5Tarray_create2(element, static_cast<unsigned>(ndims), dims);
}

herr_t setSourcePrefixes(hid_t dapl, const char* prefix) {
#if H5_VERSION_GE(1, 10, 2)
  if (H5Pset_virtual_prefix(dapl, prefix) < 0) return -1;
#endif
  return H5Pset_efile_prefix(dapl, prefix);
}

namespace {
// A prefix read from an access list by one of HDF5's get-prefix calls.
bool readPrefix(hid_t apl, ssize_t (*get)(hid_t, char*, size_t), std::string* prefix) {
  ssize_t length = get(apl, nullptr, 0);
  if (length < 0) return false;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  if (get(apl, &text[0], text.size()) < 0) return false;
  text.resize(static_cast<std::size_t>(length));
  *prefix = text;
  return true;
}

// HDF5's joining of a prefix and a name: a '/' between them unless the
// prefix is empty or already ends in one.
std::string joinName(const std::string& prefix, const std::string& name) {
  if (prefix.empty() || prefix.back() == '/') return prefix + name;
  return prefix + "/" + name;
}
}  // namespace

// The access list of an open dataset carries the prefixes HDF5 worked out
// for it when it was first opened.
bool sourcePrefixesOf(hid_t dataset, std::string* external, std::string* virtualSources) {
  Handle access = plistHandle(H5Dget_access_plist(dataset));
  if (!access || !readPrefix(access.get(), H5Pget_efile_prefix, external)) return false;
#if H5_VERSION_GE(1, 10, 2)
  return readPrefix(access.get(), H5Pget_virtual_prefix, virtualSources);
#else
  virtualSources->clear();
  return true;
#endif
}

htri_t isHdf5File(const char* name, hid_t fapl) {
#if H5_VERSION_GE(1, 12, 0)
  return H5Fis_accessible(name, fapl);
#else
  (void)fapl;
  return H5Fis_hdf5(name);
#endif
}

std::string externalFileName(const std::string& prefix, const std::string& name) {
  if (prefix.empty() || (!name.empty() && name[0] == '/')) return name;
  return joinName(prefix, name);
}

// HDF5 1.10 looks, in this order: at an absolute name as it is; then, with
// an absolute name cut to its last part, in each directory of
// HDF5_VDS_PREFIX (separated by ':'), under the dataset's virtual prefix,
// in the directory of the referring file as it was opened, in the current
// directory, and in the directory of the file the referring name leads to
// when that name is a symbolic link.
std::vector<std::string> virtualSourceSearch(const std::string& name, const std::string& referrer,
                                             const std::string& prefix) {
  std::vector<std::string> names;
  std::string relative = name;
  if (!name.empty() && name[0] == '/') {
    names.push_back(name);
    relative = name.substr(name.rfind('/') + 1);
  }
  if (const char* listed = std::getenv("HDF5_VDS_PREFIX")) {
    std::string places(listed);
    std::string::size_type start = 0;
    while (start < places.size()) {
      std::string::size_type end = places.find(':', start);
      if (end == std::string::npos) end = places.size();
      if (end > start) names.push_back(joinName(places.substr(start, end - start), relative));
      start = end + 1;
    }
  }
  if (!prefix.empty()) names.push_back(joinName(prefix, relative));
  std::string opened = absoluteName(referrer);
  if (!opened.empty()) names.push_back(opened.substr(0, opened.rfind('/') + 1) + relative);
  names.push_back(relative);
  std::string actual = referrer;
  if (isSymbolicLink(referrer)) {
    RealPath real = realPath(referrer);
    if (real.kind == RealPath::Found) actual = real.path;
  }
  std::string::size_type slash = actual.rfind('/');
  if (slash != std::string::npos) names.push_back(joinName(actual.substr(0, slash), relative));
  return names;
}

namespace {

// A directory of the process's own under TMPDIR (or /tmp), removed with the
// files it was told of when the object ends.
class ScratchPlace {
 public:
  ScratchPlace() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/qvcore-probe.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~ScratchPlace() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (unlink(it->c_str()) != 0) rmdir(it->c_str());
    }
    if (!path_.empty()) rmdir(path_.c_str());
  }
  ScratchPlace(const ScratchPlace&) = delete;
  ScratchPlace& operator=(const ScratchPlace&) = delete;

  bool made() const { return !path_.empty(); }
  // The name of something in it, to be removed at the end.
  std::string file(const std::string& name) {
    made_.push_back(path_ + "/" + name);
    return made_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> made_;
};

// Writes a one-value int dataset called name into file, a dataset of the
// source called sourceFile (the same name in it) when sourceFile is given.
bool writeProbeDataset(hid_t file, const char* name, const char* sourceFile) {
  const hsize_t one = 1;
  Handle space = spaceHandle(H5Screate_simple(1, &one, nullptr));
  Handle dcpl = plistHandle(H5Pcreate(H5P_DATASET_CREATE));
  const int fill = -1;
  if (!space || !dcpl || H5Pset_fill_value(dcpl.get(), H5T_NATIVE_INT, &fill) < 0 ||
      (sourceFile != nullptr &&
       H5Pset_virtual(dcpl.get(), space.get(), sourceFile, name, space.get()) < 0)) {
    return false;
  }
  Handle dataset = datasetHandle(H5Dcreate2(file, name, H5T_NATIVE_INT, space.get(), H5P_DEFAULT,
                                            dcpl.get(), H5P_DEFAULT));
  const int seven = 7;
  return dataset && (sourceFile != nullptr || H5Dwrite(dataset.get(), H5T_NATIVE_INT, H5S_ALL,
                                                       H5S_ALL, H5P_DEFAULT, &seven) >= 0);
}

bool probeVirtualSearch() {
  ScratchPlace place;
  if (!place.made()) return true;
  const std::string there = place.file("there");
  const std::string empty = place.file("there/source.h5");
  const std::string good = place.file("source.h5");
  const std::string referrer = place.file("virtual.h5");
  if (mkdir(there.c_str(), 0700) != 0) return true;
  const int made = open(empty.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made < 0) return true;
  close(made);
  QuietProbe quiet;
  {
    Handle source = fileHandle(H5Fcreate(good.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT));
    Handle file = fileHandle(H5Fcreate(referrer.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT));
    if (!source || !file || !writeProbeDataset(source.get(), "v", nullptr) ||
        !writeProbeDataset(file.get(), "v", empty.c_str())) {
      return true;
    }
  }
  Handle file = fileHandle(H5Fopen(referrer.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  if (!file) return true;
  Handle dataset = datasetHandle(H5Dopen2(file.get(), "v", H5P_DEFAULT));
  int value = 0;
  if (!dataset) return true;
  return H5Dread(dataset.get(), H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0;
}

}  // namespace

bool virtualSearchPassesFilesThatDoNotOpen() {
  static const bool passes = probeVirtualSearch();
  return passes;
}

herr_t writeStoredChunk(hid_t dataset, uint32_t filterMask, const hsize_t* offset,
                        size_t size, const void* bytes) {
#if H5_VERSION_GE(1, 10, 3)
  return H5Dwrite_chunk(dataset, H5P_DEFAULT, filterMask, offset, size, bytes);
#else
  // Before 1.10.3 only the high-level library (hdf5_hl) has it.
  return H5DOwrite_chunk(dataset, H5P_DEFAULT, filterMask, offset, size, bytes);
#endif
}

bool storedChunkAt(hid_t dataset, const hsize_t* offset, StoredChunk* chunk) {
  unsigned mask = 0;
  haddr_t address = HADDR_UNDEF;
  hsize_t bytes = 0;
  if (H5Dget_chunk_info_by_coord(dataset, offset, &mask, &address, &bytes) < 0) return false;
  chunk->written = address != HADDR_UNDEF;
  chunk->bytes = chunk->written ? bytes : 0;
  chunk->filterMask = mask;
  chunk->address = address;
  return true;
}

namespace {
// HDF5's own walk of every chunk: declared from 1.10.10, 1.12.3 and 1.14 on,
// and otherwise looked for in the library loaded at run time.
using ChunkIterCall = herr_t (*)(hid_t, hid_t, StoredChunkVisit, void*);
ChunkIterCall chunkIterCall() {
#if H5_VERSION_GE(1, 14, 0) || (H5_VERS_MINOR == 12 && H5_VERS_RELEASE >= 3) || \
    (H5_VERS_MINOR == 10 && H5_VERS_RELEASE >= 10)
  return &H5Dchunk_iter;
#else
  static const ChunkIterCall found =
      reinterpret_cast<ChunkIterCall>(dlsym(RTLD_DEFAULT, "H5Dchunk_iter"));
  return found;
#endif
}
}  // namespace

bool hasOwnChunkWalk() { return chunkIterCall() != nullptr; }

bool iterateStoredChunks(hid_t dataset, StoredChunkVisit visit, void* data, bool* available) {
  const ChunkIterCall call = chunkIterCall();
  *available = call != nullptr;
  return call != nullptr && call(dataset, H5P_DEFAULT, visit, data) >= 0;
}

bool objectHeaderAddress(hid_t object, haddr_t* address) {
  H5O_info_t info;
  return basicInfoOf(object, &info, address);
}

int fileDescriptorOf(hid_t object) {
  Handle file = fileHandle(H5Iget_file_id(object));
  if (!file) return -1;
  Handle fapl = plistHandle(H5Fget_access_plist(file.get()));
  void* handle = nullptr;
  if (!fapl || H5Pget_driver(fapl.get()) != H5FD_SEC2 ||
      H5Fget_vfd_handle(file.get(), H5P_DEFAULT, &handle) < 0 || handle == nullptr) {
    return -1;
  }
  return *static_cast<int*>(handle);
}

bool fileReadPlaceOf(hid_t object, FileReadPlace* place) {
  Handle file = fileHandle(H5Iget_file_id(object));
  if (!file) return false;
  unsigned intent = 0;
  if (H5Fget_intent(file.get(), &intent) < 0 || (intent & H5F_ACC_RDWR) != 0) return false;
  Handle fcpl = plistHandle(H5Fget_create_plist(file.get()));
  hsize_t base = 0;
  const int descriptor = fileDescriptorOf(file.get());
  if (!fcpl || H5Pget_userblock(fcpl.get(), &base) < 0 || descriptor < 0) return false;
  // HDF5 gives the end of allocation from the base, as its addresses are.
  haddr_t allocated = HADDR_UNDEF;
  hsize_t end = 0;
  if (H5Fget_eoa(file.get(), &allocated) < 0 || allocated == HADDR_UNDEF ||
      __builtin_add_overflow(base, allocated, &end)) {
    return false;
  }
  place->descriptor = descriptor;
  place->base = base;
  place->end = end;
  return true;
}

bool withinAllocation(const FileReadPlace& place, hsize_t offset, hsize_t bytes) {
  hsize_t last = 0;
  return !__builtin_add_overflow(offset, bytes, &last) && last <= place.end;
}

bool readFileBytes(int descriptor, hsize_t offset, void* buffer, std::size_t bytes) {
  const hsize_t limit = static_cast<hsize_t>(std::numeric_limits<off_t>::max());
  if (offset > limit || bytes > limit - offset) return false;
  auto* into = static_cast<unsigned char*>(buffer);
  while (bytes > 0) {
    const ssize_t got = pread(descriptor, into, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<hsize_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

bool contiguousOffsetOf(hid_t dataset, hsize_t* offset) {
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  return dcpl && contiguousOffsetOf(dataset, dcpl.get(), offset);
}

bool contiguousOffsetOf(hid_t dataset, hid_t dcpl, hsize_t* offset) {
  H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
  if (H5Pget_layout(dcpl) != H5D_CONTIGUOUS ||
      H5Pget_external_count(dcpl) != 0 || H5Dget_space_status(dataset, &status) < 0 ||
      status != H5D_SPACE_STATUS_ALLOCATED) {
    return false;
  }
  const haddr_t address = H5Dget_offset(dataset);
  if (address == HADDR_UNDEF) return false;
  *offset = address;
  return true;
}

bool storedChunkReadsAt(hid_t dataset, const hsize_t* chunkOffset, hsize_t bytes,
                        const FileReadPlace& place, hsize_t at) {
  if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max()) return false;
  const std::size_t size = static_cast<std::size_t>(bytes);
  std::vector<unsigned char> viaHdf5(size);
  std::vector<unsigned char> viaOffset(size);
  unsigned mask = 0;
  return readStoredChunk(dataset, chunkOffset, viaHdf5.data(), bytes, &mask) >= 0 &&
         readFileBytes(place.descriptor, at, viaOffset.data(), size) && viaHdf5 == viaOffset;
}

namespace {

// What was found of a file by checking plain reads against HDF5's: where
// its chunk addresses count from, or that its contiguous offsets hold.
// Files are told apart by device and inode, and by the offset of HDF5's
// address 0 in them: how a release counts depends on that alone, so a file
// that takes the place of another, or is written anew, cannot be misjudged.
enum class Checked { ChunkAddresses, ContiguousOffsets };
struct KnownPlace {
  Checked what = Checked::ChunkAddresses;
  dev_t device = 0;
  ino_t inode = 0;
  hsize_t base = 0;
  hsize_t origin = 0;
};
constexpr std::size_t kKnownPlaces = 16;

std::mutex& knownPlacesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<KnownPlace>& knownPlaces() {
  static std::vector<KnownPlace> known;
  return known;
}

// The entry for place's file, origin unset; false when the descriptor
// cannot be looked at.
bool placeKey(Checked what, const FileReadPlace& place, KnownPlace* key) {
  struct stat status;
  if (fstat(place.descriptor, &status) != 0) return false;
  key->what = what;
  key->device = status.st_dev;
  key->inode = status.st_ino;
  key->base = place.base;
  return true;
}

bool knownPlaceOf(const KnownPlace& key, hsize_t* origin) {
  std::lock_guard<std::mutex> hold(knownPlacesLock());
  for (const KnownPlace& known : knownPlaces()) {
    if (known.what == key.what && known.device == key.device && known.inode == key.inode &&
        known.base == key.base) {
      *origin = known.origin;
      return true;
    }
  }
  return false;
}

void keepPlace(KnownPlace key, hsize_t origin) {
  std::lock_guard<std::mutex> hold(knownPlacesLock());
  std::vector<KnownPlace>& known = knownPlaces();
  if (known.size() == kKnownPlaces) known.erase(known.begin());
  key.origin = origin;
  known.push_back(key);
}

// The counts to try, the one this release is expected to use first (1.10
// counts chunk addresses from the superblock, 1.14 from the start of the
// file); the check decides.
std::vector<hsize_t> originsToTry(hsize_t base) {
  unsigned major = 0, minor = 0, release = 0;
  const bool fromStart = H5get_libversion(&major, &minor, &release) >= 0 &&
                         (major > 1 || (major == 1 && minor >= 12));
  if (base == 0) return {0};
  return fromStart ? std::vector<hsize_t>{0, base} : std::vector<hsize_t>{base, 0};
}

}  // namespace

bool chunkAddressOrigin(hid_t dataset, const FileReadPlace& place, const hsize_t* chunkOffset,
                        const StoredChunk& chunk, std::size_t checkLimit, hsize_t* origin) {
  KnownPlace key;
  if (!placeKey(Checked::ChunkAddresses, place, &key) || !chunk.written ||
      chunk.address == HADDR_UNDEF) {
    return false;
  }
  if (knownPlaceOf(key, origin)) return true;
  if (chunk.bytes > checkLimit) {
    if (place.base != 0) return false;
    *origin = 0;
    return true;
  }
  for (hsize_t candidate : originsToTry(place.base)) {
    hsize_t at = 0;
    if (__builtin_add_overflow(candidate, chunk.address, &at)) continue;
    if (storedChunkReadsAt(dataset, chunkOffset, chunk.bytes, place, at)) {
      keepPlace(key, candidate);
      *origin = candidate;
      return true;
    }
  }
  return false;
}

namespace {

bool firstValuesReadAt(hid_t dataset, hid_t memoryType, const FileReadPlace& place,
                       hsize_t offset) {
  constexpr std::size_t kCheckedBytes = 4096;
  Handle space = spaceHandle(H5Dget_space(dataset));
  const std::size_t elementSize = H5Tget_size(memoryType);
  const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  hsize_t dims[H5S_MAX_RANK];
  if (rank < 1 || elementSize == 0 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank) {
    return false;
  }
  // The first values along the last dimension: one run of the file.
  hsize_t start[H5S_MAX_RANK] = {};
  hsize_t count[H5S_MAX_RANK];
  for (int d = 0; d < rank; ++d) count[d] = dims[d] == 0 ? 0 : 1;
  count[rank - 1] = std::min<hsize_t>(dims[rank - 1], std::max<std::size_t>(1, kCheckedBytes / elementSize));
  const hsize_t values = count[rank - 1];
  if (values == 0) return true;
  Handle memory = spaceHandle(H5Screate_simple(1, &values, nullptr));
  if (!memory ||
      H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0) {
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(values) * elementSize;
  std::vector<unsigned char> viaHdf5(bytes);
  std::vector<unsigned char> viaOffset(bytes);
  return H5Dread(dataset, memoryType, memory.get(), space.get(), H5P_DEFAULT, viaHdf5.data()) >= 0 &&
         readFileBytes(place.descriptor, offset, viaOffset.data(), bytes) && viaHdf5 == viaOffset;
}

}  // namespace

// H5Dget_offset counts alike for every dataset of a file: once one
// dataset's first values read where it says, the file's offsets hold.
bool contiguousReadsAt(hid_t dataset, hid_t memoryType, const FileReadPlace& place,
                       hsize_t offset) {
  KnownPlace key;
  hsize_t unused = 0;
  if (!placeKey(Checked::ContiguousOffsets, place, &key)) return false;
  if (knownPlaceOf(key, &unused)) return true;
  if (!firstValuesReadAt(dataset, memoryType, place, offset)) return false;
  keepPlace(key, 0);
  return true;
}

herr_t readStoredChunk(hid_t dataset, const hsize_t* offset, void* buffer, hsize_t bytes,
                       unsigned* filterMask) {
  uint32_t mask = 0;
#if defined(H5Dread_chunk_vers) && H5Dread_chunk_vers >= 2
  // Later releases take the buffer's size and refuse a chunk that is larger.
  std::size_t room = static_cast<std::size_t>(bytes);
  herr_t status = H5Dread_chunk2(dataset, H5P_DEFAULT, offset, &mask, buffer, &room);
#else
  // This form trusts the buffer to hold the size the index gives, which is
  // the size the caller allocated for.
  (void)bytes;
  herr_t status = H5Dread_chunk(dataset, H5P_DEFAULT, offset, &mask, buffer);
#endif
  *filterMask = mask;
  return status;
}

namespace {

// The file drivers of every release word a failed system call as
// "..., errno = <number>, error message = '...'".
constexpr const char kErrnoMark[] = "errno = ";

herr_t keepRecordedErrno(unsigned /*position*/, const H5E_error2_t* record, void* data) {
  if (record == nullptr || record->desc == nullptr) return 0;
  // A file that could not be opened was never written.
  if (record->min_num == H5E_CANTOPENFILE) return 0;
  const char* mark = std::strstr(record->desc, kErrnoMark);
  if (mark == nullptr) return 0;
  char* end = nullptr;
  long value = std::strtol(mark + sizeof kErrnoMark - 1, &end, 10);
  if (end != mark + sizeof kErrnoMark - 1 && value > 0 && value < 4096) {
    *static_cast<int*>(data) = static_cast<int>(value);
    return 1;  // the innermost record comes first
  }
  return 0;
}

}  // namespace

int systemErrorOnStack() {
  int recorded = 0;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepRecordedErrno, &recorded);
  return recorded;
}

}  // namespace qv

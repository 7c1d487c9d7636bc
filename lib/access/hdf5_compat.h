/* Internal: the one place for HDF5 calls whose names or forms differ
   between HDF5 releases (object numbers, iteration, comments, array
   members, object references, where the files a dataset draws on are looked for, direct chunk
   writes, the system error a file driver records). Everything else calls HDF5 directly. */
#ifndef QV_ACCESS_HDF5_COMPAT_H
#define QV_ACCESS_HDF5_COMPAT_H

#include <hdf5.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

/* Identity of an object within an open file set: the file number and the
   object number, as two unsigned longs (the form H5Gget_objinfo reported). */
struct ObjectId {
  unsigned long fileno = 0;
  unsigned long objno[2] = {0, 0};
  bool operator==(const ObjectId& o) const {
    return fileno == o.fileno && objno[0] == o.objno[0] && objno[1] == o.objno[1];
  }
};

/* The address of the object header that id was made from. */
haddr_t headerAddressOf(const ObjectId& id);

/* Fills id for an open object. Returns false when HDF5 cannot tell. */
bool objectIdOf(hid_t object, ObjectId* id);

/* What a listing needs of the object a link of group points to, read from
   its header without opening it and without following soft or external
   links: its kind (H5O_TYPE_GROUP, _DATASET or _NAMED_DATATYPE; or
   H5O_TYPE_UNKNOWN for soft, external and user-defined links and for
   anything that cannot be queried, and then nothing else is filled), its
   identity, its number of attributes and whether it tracks their creation
   order. */
struct LinkTarget {
  H5O_type_t type = H5O_TYPE_UNKNOWN;
  ObjectId id;
  hsize_t attributeCount = 0;
  bool tracksAttributeOrder = false;
};
LinkTarget linkTarget(hid_t group, const char* name, const H5L_info_t* info);

/* Visits the attributes of target, the object called name in group, in the
   order of iterateAttributes, in one pass: visit gets the object as HDF5
   reaches it and HDF5's attribute information. Returns 0, a visitor's
   nonzero result, or a negative value when an attribute can't be read. */
herr_t iterateAttributesOf(hid_t group, const char* name, const LinkTarget& target,
                           H5A_operator2_t visit, void* data);

/* Visits the links of group in increasing name order. */
herr_t iterateMembersByName(hid_t group, H5L_iterate_t visit, void* data);
/* The same from the member at *position in that order on; *position is
   left one past the last member visited. */
herr_t iterateMembersByNameFrom(hid_t group, hsize_t* position, H5L_iterate_t visit, void* data);

/* Visits the attributes of object: in creation order where the object
   tracks it, otherwise in the object header's own order. */
herr_t iterateAttributes(hid_t object, H5A_operator2_t visit, void* data);
/* The same, with the object's creation property list already at hand,
   which says whether it tracks the order. */
herr_t iterateAttributes(hid_t object, hid_t createPlist, H5A_operator2_t visit, void* data);

/* Releases the memory HDF5 allocated for the variable-length values that a
   read of type into buffer (laid out as space describes) produced. */
herr_t reclaimVariableData(hid_t type, hid_t space, void* buffer);

/* Opens the object an object reference (H5T_STD_REF_OBJ) of file leads
   to. Returns its handle (the caller closes it with H5Oclose) or a negative
   value. */
hid_t openReferencedObject(hid_t file, const hobj_ref_t* reference);
/* Sets the comment of the object called name under location. */
herr_t setObjectComment(hid_t location, const char* name, const char* comment);

/* Shape of an array type: its rank and extents (up to 4 are copied) and a
   new handle of its element type (the caller closes it). Returns the rank,
   or a negative value when type is not an array type. */
int arrayTypeShape(hid_t type, hsize_t dims[4], hid_t* elementType);

/* Makes an array type of element with the given rank and extents, or
   returns a copy of element for rank 0. The caller closes the result. */
hid_t makeArrayType(hid_t element, int ndims, const hsize_t* dims);

/* Sets the prefix that relative names of a dataset's external files and
   of its virtual source files are resolved from, on the dataset access
   list dapl ("${ORIGIN}" stands for the directory of the dataset's file).
   Returns a negative value when it cannot be set. */
herr_t setSourcePrefixes(hid_t dapl, const char* prefix);

/* The prefixes HDF5 applies for the open dataset (its access list, after
   the HDF5_EXTFILE_PREFIX and HDF5_VDS_PREFIX environment variables and
   "${ORIGIN}" have had their say; "" for none). Returns false when HDF5
   cannot tell. May throw std::bad_alloc. */
bool sourcePrefixesOf(hid_t dataset, std::string* external, std::string* virtualSources);

/* The name HDF5 opens for an external file called name, given the
   dataset's external prefix. May throw std::bad_alloc. */
std::string externalFileName(const std::string& prefix, const std::string& name);

/* Whether the file called name is an HDF5 file, by HDF5's own test of its
   signature (with the access list fapl where the release takes one):
   positive when it is, 0 when not, negative when it cannot tell. */
htri_t isHdf5File(const char* name, hid_t fapl);

/* The names HDF5 tries, in its order, when it looks for the virtual source
   file called name (a source name already expanded, not "."), for a
   virtual dataset of the file opened as referrer whose virtual prefix is
   prefix; the first that opens as an HDF5 file is used. The list includes
   the places given in HDF5_VDS_PREFIX and the current directory.
   May throw std::bad_alloc. */
std::vector<std::string> virtualSourceSearch(const std::string& name, const std::string& referrer,
                                             const std::string& prefix);

/* Whether HDF5, looking for a virtual source file, goes on to the next
   name it tries when a file of one name is there but does not open as an
   HDF5 file (as 1.10 does), rather than failing the read there (as later
   releases do). Found once per process by asking HDF5: a read, in a
   scratch directory of its own, of a virtual dataset whose source is named
   by an absolute name that leads to an empty file, beside a good source of
   the same last name. Where that cannot be tried, true, the answer under
   which a check looks at more names. */
bool virtualSearchPassesFilesThatDoNotOpen();

/* Stores one chunk of dataset as given: size bytes already filtered (the
   filters whose bits are set in filterMask skipped), at the chunk whose
   first element has the coordinates offset. HDF5's status. */
herr_t writeStoredChunk(hid_t dataset, uint32_t filterMask, const hsize_t* offset,
                        size_t size, const void* bytes);

/* What the chunk index of a chunked dataset holds for the chunk whose first
   element is at offset: whether it was ever written, its stored size in
   bytes, its filter mask (bit i set: filter i was skipped) and its address
   as HDF5 gives it (where it counts from differs between releases: see
   chunkAddressOrigin).
   Returns false when HDF5 cannot tell. */
struct StoredChunk {
  bool written = false;
  hsize_t bytes = 0;
  unsigned filterMask = 0;
  haddr_t address = HADDR_UNDEF;
};
bool storedChunkAt(hid_t dataset, const hsize_t* offset, StoredChunk* chunk);

/* Visits every stored chunk of dataset once, in one pass over its index,
   where the HDF5 in use has a call for it: visit gets the offset of the
   chunk's first element, its filter mask, its address (as storedChunkAt
   gives it) and its stored size, and returns 0 to go on or nonzero to
   stop. Returns false when this HDF5 has no such call, a visit stopped it
   or HDF5 failed (*available tells the first apart). */
using StoredChunkVisit = int (*)(const hsize_t* offset, unsigned filterMask, haddr_t address,
                                 hsize_t bytes, void* data);
bool iterateStoredChunks(hid_t dataset, StoredChunkVisit visit, void* data, bool* available);
/* Whether this HDF5 has that call. */
bool hasOwnChunkWalk();

/* The address of an object's header (from the superblock's base). */
bool objectHeaderAddress(hid_t object, haddr_t* address);

/* Reads the stored (still filtered) bytes of the chunk at offset into
   buffer, which holds bytes, and its filter mask. */
herr_t readStoredChunk(hid_t dataset, const hsize_t* offset, void* buffer, hsize_t bytes,
                       unsigned* filterMask);

/* Where plain reads find the stored bytes of an object's file: the
   descriptor HDF5 reads it through, and the offset in it of HDF5's address
   0 (the user block's size). pread at base + address, from any thread,
   reads what HDF5 would (it keeps no file position of its own there). The
   descriptor stays HDF5's, valid while the file is open. False when the
   file is open for writing (HDF5 may hold values it has not written out
   yet), is not read through one descriptor (another file driver, a family
   or split file) or HDF5 cannot tell. end is the offset in the descriptor
   of the file's end of allocation (the superblock's, from base): HDF5
   reads nothing past it, and neither may a plain read. */
struct FileReadPlace {
  int descriptor = -1;
  hsize_t base = 0;
  hsize_t end = 0;
};
bool fileReadPlaceOf(hid_t object, FileReadPlace* place);

/* Whether the bytes [offset, offset + bytes) of place's descriptor lie
   before the file's end of allocation. */
bool withinAllocation(const FileReadPlace& place, hsize_t offset, hsize_t bytes);

/* The descriptor HDF5 reads and writes an object's file through, however
   the file is open, or -1 when it uses no single one (another file driver,
   a family or split file). HDF5's: valid while the file is open. */
int fileDescriptorOf(hid_t object);

/* Reads exactly bytes at offset of descriptor into buffer with plain reads
   (again when one is interrupted). False when a read fails, the file ends
   first, or the range passes what a file offset can hold. */
bool readFileBytes(int descriptor, hsize_t offset, void* buffer, std::size_t bytes);

/* Whether plain reads at offset at of place's descriptor give exactly the
   stored bytes (bytes of them) that H5Dread_chunk gives for the chunk of
   dataset whose first element is at chunkOffset. Every reader that reads
   stored chunks by address calls this for one written chunk before it
   trusts the addresses it has, once per dataset (or per file, where the
   addresses count alike in every dataset): a mismatch sends the whole
   dataset HDF5's way. False too when either read fails. May throw
   std::bad_alloc. */
bool storedChunkReadsAt(hid_t dataset, const hsize_t* chunkOffset, hsize_t bytes,
                        const FileReadPlace& place, hsize_t at);

/* The offset in place's descriptor that the chunk addresses storedChunkAt
   gives count from. Releases differ where the file has a user block (1.10
   counts from the superblock, later releases from the start of the file),
   so the count is found by storedChunkReadsAt with chunk, the written chunk
   of dataset whose first element is at chunkOffset, and kept for the file
   (told by its device, inode and user block). A chunk stored in more than checkLimit bytes is not read for the
   check: then only a file without a user block, where every count agrees,
   is trusted. False when no count reads the chunk's bytes or the check
   cannot be made: the chunks are then to be read HDF5's way. May throw
   std::bad_alloc. */
bool chunkAddressOrigin(hid_t dataset, const FileReadPlace& place, const hsize_t* chunkOffset,
                        const StoredChunk& chunk, std::size_t checkLimit, hsize_t* origin);

/* Where the values of a contiguous dataset lie in its file: the offset of
   their first byte from the start of the file (a user block included, as
   H5Dget_offset counts). False when they have no place there: never
   written, kept in external files, or HDF5 cannot tell (H5Dget_offset
   itself gives an unwritten dataset HADDR_UNDEF plus the user block's
   size in this release, so the allocation is asked first). */
bool contiguousOffsetOf(hid_t dataset, hsize_t* offset);
/* The same, with the dataset's creation property list already at hand
   (a copy of it costs more than the rest of the question). */
bool contiguousOffsetOf(hid_t dataset, hid_t dcpl, hsize_t* offset);

/* Whether plain reads at offset of place's descriptor give the first
   values of the contiguous dataset (up to 4 KiB of them) as H5Dread gives
   them in memoryType, a type they are stored in as they are: the check a
   read by offset makes before it trusts contiguousOffsetOf, made once for
   each file (the offsets count alike for all its datasets). */
bool contiguousReadsAt(hid_t dataset, hid_t memoryType, const FileReadPlace& place,
                       hsize_t offset);

/* The errno that HDF5's file driver recorded in the current error stack
   when a system call writing, extending or closing a file failed (the
   innermost such record; a failure to open a file is not one), or 0 when
   the stack holds none. Leaves the stack as it is. */
int systemErrorOnStack();

}  // namespace qv

#endif

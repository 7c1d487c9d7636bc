/* qvcore writing: HDF5 write primitives and the node list writer.
   Plain C declarations. */
#ifndef QV_WRITE_H
#define QV_WRITE_H

#include <hdf5.h>
#include <stddef.h>

#include "nodes/nodes.h"
#include "qv_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Write primitives ---------------------------------------------------- */

/* Commits type under name below location; the handle then stands for the
   committed type. HDF5's status. */
QV_API herr_t commitType(hid_t location, const char* name, hid_t type);
/* New fixed-length, null-terminated ASCII string type of length bytes
   (terminator included), owned by the caller, or negative. */
QV_API hid_t createStringType(size_t length);
QV_API herr_t setTypeSize(hid_t type, size_t size);
QV_API herr_t closeType(hid_t type);

/* Attribute writers: 0 on success, -1 on failure. Nothing stays open. */
QV_API int writeScalarAttribute(hid_t location, hid_t type, const char* name, const void* value);
QV_API int writeScalarAttributeByFormat(hid_t location, const char* format, const char* name,
                                        const void* value);
QV_API int writeSimpleAttribute(hid_t location, hid_t type, const char* name, int ndims,
                                const hsize_t* extents, const void* values);
QV_API int writeSimpleAttributeByFormat(hid_t location, const char* format, const char* name,
                                        int ndims, const hsize_t* extents, const void* values);

/* Creates a dataset and writes values when given: contiguous, or for
   compression 1 to 9 chunked and deflated at that level, in one chunk of its
   own extents (an extent of 0 counted as 1) unless that chunk would pass
   HDF5's 4 GiB, then in the fewest equal chunks that fit, split along the
   slowest dimensions first; a scalar is contiguous at every level. Returns
   the new dataset handle, owned by the caller, or negative. When the dataset
   was created but writing the values failed, "Failed to write dataset" is
   printed (verbose), the dataset is closed and the result is -1, with errno
   set to the system's reason where a system call on the file failed. */
QV_API hid_t writeDataset(hid_t location, hid_t type, const char* name, int ndims,
                          const hsize_t* extents, const void* values, int compression);
QV_API hid_t writeDatasetByFormat(hid_t location, const char* format, const char* name, int ndims,
                                  const hsize_t* extents, const void* values, int compression);
/* Writes values, laid out row-major as type, to the slab of the open
   dataset that holds count[d] elements from start[d] along each of its rank
   dimensions (1 or more). Returns 0, or -1 when the slab does not fit the
   dataset or the write fails: "Failed to write dataset" is printed
   (verbose) and errno is set to the system's reason where a system call on
   the file failed. The dataset stays open either way; the caller owns it
   and values. */
QV_API int writeDatasetSlab(hid_t dataset, hid_t type, int rank, const hsize_t* start,
                            const hsize_t* count, const void* values);
/* Fills data, bytes long, with the next values of a stream, which follow
   those of the slab before in row-major order. Returns 1, or 0 to end the
   stream. data belongs to the stream and is valid during the call only. */
typedef int (*QV_SlabFill)(void* data, size_t bytes, void* context);
/* Writes all values of the open dataset (created without them, of rank 1
   or more), laid out as type, piece by piece in row-major order: fill,
   with context (the caller's), fills each piece on a thread of its own
   while the piece before is written, once at a time and in order, and must
   not call HDF5. The pieces go through two buffers made once and reused,
   each at most a quarter of budget (0: streamBudget()). A dataset that
   writeDataset made compressed in its own chunks (deflate alone, no chunk
   extents or shuffle chosen) gets each piece deflated on the worker
   threads as it comes, into the chunk being made, which goes to the file
   in one piece once complete (past 1/32 of budget, by way of an
   unnamed temporary file beside the output): the file holds the same bytes
   as when writeDataset is given the values whole, and memory stays within
   about the budget. Returns 0, or -1 when fill returns 0 or a
   write fails (as writeDatasetSlab fails; the caller then closes the
   dataset, which holds part of the values). */
QV_API int streamSlabsToDataset(hid_t dataset, hid_t type, size_t budget, QV_SlabFill fill,
                                void* context);
/* H5Dclose's status. Closing the last handle of a file closes the file,
   which can fail (its last writes); errno then holds the system's reason
   where HDF5 recorded one. The same holds for closeGroup and closeType. */
QV_API herr_t closeDataset(hid_t dataset);

/* Closes a file the caller has written (its other handles closed first),
   in a way that cannot leave it open: its writes brought to the file
   (H5Fflush) and the file made the length HDF5 allotted, then the closing
   made on a descriptor that takes its last writes without the disk. With
   abandon non-zero (a write failed before) what the file holds is given up.
   Returns 0 when the file is complete, or -1 with errno set to the system's
   reason where one is known (0 otherwise). */
QV_API int closeWrittenFile(hid_t file, int abandon);

/* How the writer stores a dataset. compression: 0 contiguous, 1 to 9
   deflated chunks at that level. At levels 1 to 9, chunkRank 0 leaves the
   chunks to the rule of writeDataset; otherwise chunkExtents[0] to
   chunkExtents[chunkRank - 1] are the chunk extents, one for each dimension
   of the dataset, each from 1 to the dataset's extent (an extent of 0
   counted as 1); shuffle non-zero puts HDF5's byte shuffle before deflate.
   At level 0 and for a scalar the chunk extents and shuffle are not used. */
typedef struct QV_CreationChoices {
  int compression;
  int chunkRank;
  hsize_t chunkExtents[H5S_MAX_RANK];
  int shuffle;
} QV_CreationChoices;

/* Choices of level compression with the writer's own chunks, unshuffled. */
QV_API QV_CreationChoices defaultCreationChoices(int compression);

/* writeDataset with the storage that choices give. Returns the new dataset
   handle, owned by the caller, or negative (also when the chunk extents do
   not fit the dataset). */
QV_API hid_t writeDatasetWithChoices(hid_t location, hid_t type, const char* name, int ndims,
                                     const hsize_t* extents, const void* values,
                                     const QV_CreationChoices* choices);

/* Compound types: a new compound of size bytes, owned by the caller. */
QV_API hid_t createCompoundType(size_t size);
QV_API herr_t insertMember(hid_t compound, const char* name, size_t offset, hid_t memberType);
QV_API herr_t insertMemberByFormat(hid_t compound, const char* name, size_t offset,
                                   const char* format);
QV_API herr_t insertArrayMember(hid_t compound, const char* name, size_t offset, int ndims,
                                const size_t* extents, hid_t memberType);
QV_API herr_t insertArrayMemberByFormat(hid_t compound, const char* name, size_t offset, int ndims,
                                        const size_t* extents, const char* format);

/* New group (comment may be NULL), owned by the caller, or -1. */
QV_API hid_t createGroupWithComment(hid_t location, const char* name, const char* comment);
QV_API herr_t closeGroup(hid_t group);

/* ---- Node list writer ---------------------------------------------------- */

/* Creates the list's file and writes every node in list order, then brings
   all of it to the file (but for a device, such as /dev/null, when a
   dataset node holds only the shape of its values, setNodeArrayShape: the
   caller then writes those in slabs, and that and the closing bring the
   rest) and closes the file's own handles. Returns 1, or 0
   at the first node that fails or when the file cannot be flushed or
   closed; on 0, errno holds the system's reason where a system call
   writing the file failed (a full disk: ENOSPC), and 0 otherwise (a file
   that cannot be opened for writing included). Group and dataset
   handles stay in the nodes; the file is complete once the caller has
   released the list, and closing the last of them can still fail. */
QV_API int writeNodeListToFile(QV_NodeList* list, int compression);
/* writeNodeListToFile with every dataset stored as choices say. */
QV_API int writeNodeListWithChoices(QV_NodeList* list, const QV_CreationChoices* choices);
QV_API int writeAttributeNode(hid_t root, QV_Node* parent, const char* parentName, QV_Node* node,
                              const char* childName);
QV_API int writeGroupNode(hid_t root, QV_Node* parent, const char* parentName, QV_Node* node,
                          const char* childName);
QV_API int writeDatasetNode(hid_t root, QV_Node* parent, const char* parentName, QV_Node* node,
                            const char* childName, int compression);
QV_API int writeDatasetNodeWithChoices(hid_t root, QV_Node* parent, const char* parentName,
                                       QV_Node* node, const char* childName,
                                       const QV_CreationChoices* choices);
QV_API int commitDatatypeNode(hid_t file, QV_Node* parent, const char* parentName, QV_Node* node,
                              const char* childName);

#ifdef __cplusplus
}
#endif

#endif

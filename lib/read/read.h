/* qvcore reading: the structure scan, marking nodes and fetching their data.
   Plain C declarations. */
#ifndef QV_READ_H
#define QV_READ_H

#include <hdf5.h>
#include <stdio.h>

#include "nodes/nodes.h"
#include "qv_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Structure scan ------------------------------------------------------ */

/* Scans the whole file from its root group into a new list (names and
   kinds only), or NULL. The caller releases the list with destroyNodeList.
   Order: the start group's attributes (creation order where the file tracks
   it, else the object header's order), then its members by ascending name,
   depth first: a group, its attributes, its members; a dataset, its
   attributes; a named type alone. Links that are not hard links to a group,
   dataset or named type are left out ("Undefined type for %s" when
   verbose); a group already on the current path (a hard-link cycle) is
   listed but not entered again; an object whose full name would exceed 255
   characters, whose name a node listed before it holds, or that HDF5
   cannot read (a damaged header, an iteration that fails part way) is left
   out with everything below it, and leftOutObjects tells which and why. No
   handle stays open. */
QV_API QV_NodeList* scanFile(const char* fileName);
/* The same from the group groupName (resolved from the root). Names are
   relative to that group, so such a list cannot be fetched: fetching resolves
   every name from the root of the file. */
QV_API QV_NodeList* scanFileFrom(const char* fileName, const char* groupName);
/* Attribute visitor for H5Aiterate2; list is the QV_NodeList. Appends the
   attribute named after list->currentPath. Returns 0. */
QV_API herr_t scanAttribute(hid_t location, const char* attributeName, const H5A_info_t* info,
                            void* list);
/* Member visitor for H5Literate; list is the QV_NodeList and info what
   H5Literate gives. Appends the member named after list->currentPath and
   walks what lies below it; a walk started here guards against cycles from
   this member down. Returns 0. */
QV_API herr_t scanMember(hid_t group, const char* memberName, const H5L_info_t* info, void* list);

/* Why the scan left an object out of its list. */
#define QV_LEFT_OUT_SHARED_NAME 1 /* a node of the same name was listed before it */
#define QV_LEFT_OUT_LONG_NAME 2   /* its full name is longer than a node's name holds */
#define QV_LEFT_OUT_NO_MEMORY 3   /* its node could not be made or added */
#define QV_LEFT_OUT_NO_PARENT 4   /* the list holds no group or dataset it could go under */
#define QV_LEFT_OUT_UNREADABLE 5  /* HDF5 could not read it (a damaged header); kind is
                                     UNDEFINED_NODE when not even its kind could be read */
#define QV_LEFT_OUT_READ_IN_PART 6 /* the object is listed, but HDF5 failed part way through
                                      its members or attributes: some are not listed */

/* One object the scan left out. */
typedef struct QV_LeftOut {
  const char* name;    /* the object's full name, however long, owned by the list */
  NodeKind kind;       /* GROUP_NODE, DATASET_NODE, DATATYPE_NODE or ATTRIBUTE_NODE */
  int reason;          /* QV_LEFT_OUT_SHARED_NAME ... QV_LEFT_OUT_READ_IN_PART */
  NodeKind listedKind; /* for a shared name the kind of the node listed under it,
                          else UNDEFINED_NODE */
} QV_LeftOut;

/* What the scan that made list had to leave out, in the order the scan met
   it. A left-out group or dataset stands for itself and everything below
   it: nothing below it is recorded again. Returns the number of records and
   sets *objects (when objects is not NULL) to the array of them, owned by
   the list and valid until the list is released, or NULL when there are
   none (nothing left out, or a list made by hand). Returns -1 when memory
   ran out while recording, which only a caller's own iteration with
   scanAttribute or scanMember can meet: scanFile fails instead. */
QV_API int leftOutObjects(const QV_NodeList* list, const QV_LeftOut** objects);

/* ---- Filters ------------------------------------------------------------- */

/* HDF5's registered name of the filter with that id ("deflate", "szip",
   "lzf", "blosc", "lz4", "bitshuffle", "zfp", "zstd", "bzip2" and the other
   common ones), or NULL where the id is not among them. A static string. */
QV_API const char* filterName(int filterId);
/* 1 when qvcore decodes the filter itself (deflate, shuffle, fletcher32,
   szip, bzip2, LZF, Blosc, LZ4, bitshuffle, Zstandard) or HDF5 has it
   (built in, or as a plugin it finds), else 0. */
QV_API int filterDecodable(int filterId);
/* Undoes the filter filterId, with the values HDF5 recorded for it
   (valueCount of them) for elements of elementSize bytes, on the stored
   bytes of one chunk, through qvcore's own decoders, into chunk, which
   holds exactly the chunkBytes the filter's input had (for fletcher32,
   storedBytes - 4). Returns chunkBytes, or -1 when the filter is not one
   qvcore decodes or the bytes are damaged (a sum that fails, a cut or
   spoiled stream, another size). */
QV_API long long decodeFilteredChunk(int filterId, const unsigned* values, size_t valueCount,
                                     size_t elementSize, const void* stored, size_t storedBytes,
                                     void* chunk, size_t chunkBytes);
/* The id of the first filter of the dataset called datasetName in the file
   that filterDecodable refuses; 0 when there is none, or the file or the
   dataset cannot be opened. */
QV_API int undecodableFilter(const char* fileName, const char* datasetName);
/* Prints, whatever verbose says, "'<datasetName>' is compressed with filter
   <id> (<its name>), which cannot be decoded here" (without the name in
   parentheses where filterName has none) and "HDF5 looked for filter
   plugins in <its directories, joined by ':'>" to standard error. A fetch
   that fails on such a dataset prints the same while verbose is 1. */
QV_API void reportUndecodableFilter(const char* datasetName, int filterId);

/* ---- Listing facts ------------------------------------------------------- */

/* How a dataset's values are stored (QV_NodeFacts.layout). */
#define QV_LAYOUT_NONE 0       /* not a dataset, or HDF5 could not tell */
#define QV_LAYOUT_CONTIGUOUS 1 /* one block in the file */
#define QV_LAYOUT_CHUNKED 2    /* chunks, each filtered on its own */
#define QV_LAYOUT_COMPACT 3    /* inside the object header */
#define QV_LAYOUT_EXTERNAL 4   /* one block in files of its own, outside HDF5 */
#define QV_LAYOUT_VIRTUAL 5    /* mapped from datasets of other files */

/* What a short attribute value is (QV_NodeFacts.valueKind). */
#define QV_VALUE_NONE 0   /* no value given: not an attribute, or not short */
#define QV_VALUE_NUMBER 1 /* an integer or floating-point number */
#define QV_VALUE_STRING 2 /* a string */

#define QV_MAX_FILTERS 32       /* filters a dataset's pipeline holds */
#define QV_MAX_FILTER_VALUES 32 /* parameters kept of each filter */
#define QV_FILL_TEXT_LENGTH 64  /* bytes of a fill value's text */

/* A dataset's fill value (QV_NodeFacts.fill). */
#define QV_FILL_UNDEFINED 0 /* none is defined: unwritten values are not set */
#define QV_FILL_DEFAULT 1   /* HDF5's default, zero bytes */
#define QV_FILL_USER 2      /* set by the writer */
#define QV_VALUE_TEXT_LENGTH 256 /* bytes of a short value, terminator included */

/* One filter of a dataset's pipeline, in the order it was applied. */
typedef struct QV_FilterFact {
  int id;           /* HDF5's filter id */
  const char* name; /* filterName(id), or NULL */
  int readable;     /* filterDecodable(id) */
} QV_FilterFact;

/* What a listing tells of one node beside its name and kind. */
typedef struct QV_NodeFacts {
  int described;                /* 1 for a dataset or attribute whose type and
                                   extents were read; else 0 and nothing below
                                   is set */
  char format[QV_FORMAT_LENGTH]; /* the format name a fetch gives its values,
                                    or "" when the type has none */
  int typeClass;                /* HDF5's class of the stored type (H5T_class_t) */
  int empty;                    /* 1 for an empty (null) dataspace: no extents */
  int rank;                     /* extents in dims; 0 for a scalar */
  hsize_t dims[H5S_MAX_RANK];   /* extents, slowest-varying first */
  size_t elementSize;           /* size of one element in native form (for
                                   variable-length strings, of a pointer);
                                   as stored for a type without a format name */
  hsize_t bytes;                /* elements x elementSize (HSIZE_UNDEF when it
                                   does not fit 64 bits) */
  /* Datasets only. */
  int layout;                   /* QV_LAYOUT_... */
  int chunkRank;                /* extents in chunks; 0 unless chunked */
  hsize_t chunks[H5S_MAX_RANK]; /* chunk extents */
  int filterCount;              /* filters in use */
  QV_FilterFact filters[QV_MAX_FILTERS];
  hsize_t storedBytes;          /* HDF5's storage size of the values */
  /* Attributes only: the value of a single number or string. */
  int valueKind;                /* QV_VALUE_... */
  char value[QV_VALUE_TEXT_LENGTH]; /* a number in decimal, shortest form
                                       ("nan", "inf", "-inf" where not
                                       finite); a string's bytes up to its
                                       first null byte */
  size_t valueLength;           /* bytes in value, before its terminator */
  int valueWhole;               /* 1 when value holds the whole value; 0 when
                                   a longer string was cut */
  /* Datasets, attributes and named datatypes: the stored type described
     whole, as describeDatatype gives it in each form, or NULL when HDF5
     could not read the type. Valid only during the visit. */
  const char* typeJson;         /* QV_TYPE_JSON */
  const char* typeText;         /* QV_TYPE_TEXT */
  size_t storedElementSize;     /* size of one element as stored (2 for a
                                   float16 whose format is "float") */
  /* Attributes only: the attribute's own name, which follows its owner's
     full name and "/" in the node's name. Valid only during the visit. */
  const char* attributeName;
  /* Datasets only. */
  hsize_t maxDims[H5S_MAX_RANK]; /* maximum extents (rank of them), each
                                    H5S_UNLIMITED where unlimited */
  int fill;                     /* QV_FILL_... */
  char fillValue[QV_FILL_TEXT_LENGTH]; /* the fill value of a number in
                                          decimal, shortest form, or "" */
  int filterValueCounts[QV_MAX_FILTERS]; /* parameters of each filter ... */
  unsigned filterValues[QV_MAX_FILTERS][QV_MAX_FILTER_VALUES]; /* ... its
                                    cd_values, the first QV_MAX_FILTER_VALUES */
  /* Groups, datasets and named datatypes: for an object the scan listed
     before by another name (a hard link to it), that first name; else
     NULL. Valid only during the visit. */
  const char* aliasOf;
  const char* scaleNames;       /* the dimension scales attached, as
                                   dimensionScaleNames gives them (a line
                                   a dimension, names tab-separated), or NULL
                                   when none is; valid only during the visit */
  haddr_t headerAddress;        /* Groups, datasets and named datatypes: the
                                   address of the object's header in the
                                   file; 0 for attributes */
} QV_NodeFacts;

/* Forms of a type description (describeDatatype). */
#define QV_TYPE_JSON 0 /* one JSON object: {"class": ..., "bytes": size,
                          "order": "little", "big" or null}, and by class
                          "signed" (integer); "length" (null when variable),
                          "variable", "charset" ("ascii", "utf-8"),
                          "padding" ("nullterm", "nullpad", "spacepad")
                          (string); "base" and "members" (name to value)
                          (enum); "fields" ({"name", "offset", "type"} each)
                          (compound); "dims" and "base" (array); "base"
                          (vlen); "tag" (opaque). Classes: "integer",
                          "float", "string", "enum", "compound", "array",
                          "vlen", "reference", "opaque", "bitfield", "time" */
#define QV_TYPE_TEXT 1 /* the short form of a listing line: "int", "uint8",
                          "float", "double", "float16", "string(8, utf-8)",
                          "vlen string", "enum int8 {RED=0, GREEN=1}",
                          "compound {x: float, y: int[3]}", "vlen double",
                          "opaque(4, \"tag\")", "object reference",
                          "region reference", "bitfield(2)", with " big-endian" after a
                          number stored big-endian */

/* The description of a datatype in the form asked (QV_TYPE_...), which the
   caller releases with free(), or NULL (not a datatype handle, another
   form, no memory). Names in it are escaped: in JSON as JSON strings (bytes
   that are not UTF-8 as \u00XX), in the short form as a listing writes
   them (\xXX). */
QV_API char* describeDatatype(hid_t type, int form);

/* Hands each node of a listing scan to the caller as it is appended, with
   the facts of its object. Both are valid only during the call. */
typedef void (*QV_FactsVisitor)(const QV_Node* node, const QV_NodeFacts* facts, void* data);

/* Scans the file as scanFile does, and in the same pass reads for every
   dataset and attribute it appends the facts of QV_NodeFacts, handing each
   node with its facts to visit (when not NULL) in list order. Reads no
   dataset values; reads the values of single-element attributes of numbers
   and strings. Returns the list as scanFile does; a scan that fails (NULL)
   may have visited some nodes first. No handle stays open. */
QV_API QV_NodeList* scanFileWithFacts(const char* fileName, QV_FactsVisitor visit, void* data);

/* What a listing tells of a soft or external link, which the scans do not
   follow (its target may be missing, or lie in another file). */
#define QV_LINK_SOFT 1     /* a path in the same file */
#define QV_LINK_EXTERNAL 2 /* a path in another file */
typedef struct QV_LinkFact {
  int kind;           /* QV_LINK_... */
  const char* target; /* the path the link holds ("" when unreadable) */
  const char* file;   /* an external link's file name, else NULL */
} QV_LinkFact;

/* Hands a soft or external link the scan meets to the caller, with the
   full name it has (which names no node). Valid only during the call. */
typedef void (*QV_LinkVisitor)(const char* name, const QV_LinkFact* link, void* data);

/* scanFileWithFacts, which also hands every soft and external link to
   links (when not NULL), in the order the scan meets them among the
   nodes, with the same data. */
QV_API QV_NodeList* scanFileWithLinks(const char* fileName, QV_FactsVisitor visit,
                                      QV_LinkVisitor links, void* data);

/* ---- Scans on several processes ----------------------------------------- */

/* scanFile (visit NULL) or scanFileWithLinks (visit given) on processes
   processes (0: as many as workerThreads gives, OMP_NUM_THREADS or the
   processors this process may use): for a file of more objects than
   QV_SCAN_SPLIT_OBJECTS says (5000 unless it holds a whole number), the
   root group's members are split into shares by name order, this process
   forks a worker for each share but the first, and merges the workers'
   records into the list, with its left-out records, and the visits that
   one process gives, in the same order. A share whose worker gives no
   whole record (it died, or was killed) is scanned again by this process.
   Processes 1, or a smaller file, scan in this process alone. A process
   that may not make processes (a sandbox) uses scanFileWithShares with
   workers it is given. */
QV_API QV_NodeList* scanFileInProcesses(const char* fileName, int processes,
                                        QV_FactsVisitor visit, QV_LinkVisitor links,
                                        void* data);
/* The worker's side: scans share share (1 to processes - 1) of the file
   as the split for processes plans it, and writes its records to fd, with
   each node's facts and the links met when withFacts is 1. A share beyond the plan's writes
   a record of nothing. Returns 1, or 0 when the file cannot be read or the
   records cannot be written whole. */
QV_API int scanFileShare(const char* fileName, int share, int processes, int withFacts, int fd);
/* The merging side: scans the first share itself while it reads the
   records of share i + 1 from shareFds[i] (processes - 1 descriptors, each
   read to its end and closed; -1 for a share without a worker), and
   returns what scanFileInProcesses returns. */
QV_API QV_NodeList* scanFileWithShares(const char* fileName, const int* shareFds, int processes,
                                       QV_FactsVisitor visit, QV_LinkVisitor links, void* data);

/* ---- Marking and fetching ------------------------------------------------ */

/* When name is the full name both of an attribute and of a group, dataset
   or type in the list's file (the scan listed the attribute and left the
   other out), the other's kind (GROUP_NODE, DATASET_NODE, DATATYPE_NODE),
   with the names that ask for each half written into objectName
   ("<name>#group", "#dataset" or "#type") and attributeName
   ("<owner>#<attribute>", "/#<attribute>" for one of the root), room bytes
   each, where not NULL; otherwise UNDEFINED_NODE. */
QV_API NodeKind fieldNameClash(const QV_NodeList* list, const char* name, char* objectName,
                               char* attributeName, size_t room);
/* The node a field name asks for: the node of that name, unless the name
   means two things (fieldNameClash; NULL then, verbose saying so); else the
   attribute that "<owner>#<attribute>" names, or the object of a name that
   means two things that "<name>#dataset" (#group, #type) names, or an
   attribute of such a dataset by its plain name. The nodes of those are not
   among the list's nodes: the list owns them and fetches them when marked. NULL, too, when there is no such node. */
QV_API QV_Node* findFieldNode(QV_NodeList* list, const char* name);
/* Marks the node that findFieldNode finds for that name for fetching.
   Returns 1, or 0. */
QV_API int markNodeForFetch(QV_NodeList* list, const char* name);
/* Marks every node. Returns 1. */
QV_API int markAllNodesForFetch(QV_NodeList* list);
/* Reopens the list's file and fills every marked node in list order.
   Returns 1, or 0 at the first node that fails. Names are resolved from the
   root of the file. A dataset whose values lie in other files (external
   storage, virtual datasets) is read only when every such file lies in the
   directory of the list's file or below it, symbolic links followed, and
   fails otherwise (verbose says which file and where it leads); relative
   names of such files resolve from that directory. With the environment
   variable QV_FOREIGN_DATA=allow they are read wherever HDF5 finds them. */
QV_API int fetchMarkedNodeData(QV_NodeList* list);
/* The same, but a dataset gets everything fillDatasetNode gives except its
   values (data stays NULL, to be read with readDatasetSlab or
   streamDatasetSlabs), unless it holds variable-length strings, whose
   values it reads (their length is the longest value's). */
QV_API int describeMarkedNodes(QV_NodeList* list);
/* describeMarkedNodes, with datasets described by describeDatasetOfAnyRank. */
QV_API int describeMarkedNodesOfAnyRank(QV_NodeList* list);
/* Fills one node of the open file by its kind. Returns 1, or 0. A node
   filled again first releases its earlier value, type and description.
   An attribute or dataset gets its extents (rank 4 at most), its values in
   native form in data (owned by the node), its format name, its native type
   in typeId (owned by the node), elementSize the size of the type as stored
   and, for a compound, a description whose objno is that of its committed
   type (0, 0 when not committed). Variable-length strings come as
   fixed-length, null-terminated strings as long as the longest value plus
   its terminator: typeId is that fixed string type and elementSize its
   size. Values without a format name (enumerations, bitfields, opaque,
   references, variable-length sequences, array types), compounds holding
   variable-length strings and empty dataspaces are refused. A datatype node
   gets a description of its type as stored, named after the node; a group
   node is only checked. A dataset's values are read only from the files
   fetchMarkedNodeData allows, the directory being that of the name the file
   was opened by. */
QV_API int fillNodeData(hid_t file, QV_Node* node);
QV_API int fillAttributeNode(hid_t file, QV_Node* node);
QV_API int fillDatasetNode(hid_t file, QV_Node* node);
/* fillDatasetNode without the values, as describeMarkedNodes fills a
   dataset. Returns 1, or 0. */
QV_API int describeDatasetNode(hid_t file, QV_Node* node);
/* describeDatasetNode, but a dataset of more dimensions than a node records
   (QV_MAX_RANK), up to QV_MAX_SLAB_RANK, which a slab read or stream takes
   whole, is described without its extents: ndims 0, the rest as
   describeDatasetNode gives it; datasetExtents gives its extents. Returns
   1, or 0. */
QV_API int describeDatasetOfAnyRank(hid_t file, QV_Node* node);
/* The rank of the dataset datasetName of the open file (0 for a scalar),
   with its extents in the first entries of dims, which holds
   QV_MAX_SLAB_RANK; -1 when it cannot be opened, holds no dataspace or an
   empty one. No handle stays open. */
QV_API int datasetExtents(hid_t file, const char* datasetName, hsize_t* dims);
QV_API int fillGroupNode(hid_t file, QV_Node* node);
QV_API int fillDatatypeNode(hid_t file, QV_Node* node);
/* ---- Dimension scales ---------------------------------------------------- */

/* The full names of the dimension scales attached to the dataset
   datasetName of the open file (its DIMENSION_LIST attribute), as text:
   for each dimension in order a line, ended by '\n', of its scales' names
   separated by '\t' (an empty line for a dimension without scales, an
   empty name for a reference that leads nowhere). Written into names, with
   a terminating null, when size holds it; the caller owns names. Returns
   the bytes the text needs with its terminator (more than size: call
   again with that much), 0 when the dataset has no scales, or -1 when
   the attribute cannot be read. No handle stays open; HDF5 prints
   nothing. */
QV_API long dimensionScaleNames(hid_t file, const char* datasetName, char* names, size_t size);

/* ---- Chunk references ---------------------------------------------------- */

/* Told of each object the references leave out, with why (a phrase such as
   "a virtual dataset"). */
typedef void (*QV_ReferenceLeftOut)(const char* name, const char* reason, void* data);

/* Writes to out the references of the file called fileName in fsspec's
   reference format (version 1) with zarr format 2 metadata: a group for
   the root and every group, an array for every dataset zarr can describe,
   and for each written chunk its stored bytes as [url, offset, length] in
   the file (url written as given) or, for at most inlineLimit bytes and for
   compact data, inlined in base64. Contiguous values are cut into pieces of
   whole rows. Each object left out is told to leftOut (when not NULL) and
   listed in the root's "qvcore_left_out" attribute. Returns 0 when nothing
   was left out, 1 when something was, -1 when the file cannot be read or
   writing failed (out may then hold part of the references). No handle
   stays open. */
QV_API int writeChunkReferences(const char* fileName, const char* url, size_t inlineLimit,
                                FILE* out, QV_ReferenceLeftOut leftOut, void* data);
/* writeChunkReferences on processes processes: the file is scanned as
   scanFileWithShares scans it, with the records of share i + 1 read from
   scanFds[i], and the references of the groups and datasets of share i + 1
   are read from referenceFds[i] (processes - 1 descriptors each, each read
   to its end and closed; -1 for a share without a worker), written by
   writeChunkReferencesShare; this process makes the rest. The same bytes,
   the same objects told to leftOut in the same order and the same result
   as one process gives: references of a share that do not come whole, or
   do not fit the scan, are made here. */
QV_API int writeChunkReferencesWithShares(const char* fileName, const char* url,
                                          size_t inlineLimit, FILE* out,
                                          QV_ReferenceLeftOut leftOut, void* data,
                                          const int* scanFds, const int* referenceFds,
                                          int processes);
/* The worker's side: scans share share (1 to processes - 1) as
   scanFileShare does, writes its records to scanFd and closes it, then
   makes the references of the share's groups and datasets and writes them
   to referenceFd. Returns 1, or 0 when the file cannot be read or the
   references cannot be written whole. */
QV_API int writeChunkReferencesShare(const char* fileName, const char* url, size_t inlineLimit,
                                     int share, int processes, int scanFd, int referenceFd);

/* ---- Slabs --------------------------------------------------------------- */

/* Dimensions a slab read or stream takes: as many as HDF5 gives a dataset,
   more than a node records (QV_MAX_RANK). */
#define QV_MAX_SLAB_RANK H5S_MAX_RANK

/* Reads a slab of the dataset datasetName (its full name, from the root) of
   the open file: count[d] elements from start[d] along each of its rank
   dimensions (rank 0 for a scalar dataset, start and count then unused),
   in the native type the fetch gives the dataset's values, row-major, into
   buffer. The caller owns buffer, which holds bytes bytes, exactly the
   slab's size (the product of count times the native type's size), and
   keeps ownership of start and count. Only the chunks that touch the slab
   are read, decoded on the worker threads where the chunk reader takes the
   dataset (deflated chunks larger than a quarter of streamBudget() are
   inflated from the file in pieces, as streamDatasetSlabs does, so that
   none is held whole beside buffer); other layouts are read by HDF5 as a hyperslab. Chunks never
   written read as the fetch reads them (the fill value, else zero). The
   files a dataset's values may come from are those fetchMarkedNodeData
   allows. Returns 1, or 0 when the dataset cannot be opened, its rank is
   not rank, the slab is not inside its extents or has a count of zero,
   bytes is not the slab's size, its values hold variable-length strings,
   or the read fails (buffer's bytes are then undefined); verbose says why.
   No handle stays open. */
QV_API int readDatasetSlab(hid_t file, const char* datasetName, int rank, const hsize_t* start,
                           const hsize_t* count, void* buffer, size_t bytes);
/* readDatasetSlab holding at most budget bytes of stored chunks at once
   (0: a quarter of streamBudget(), as much as a stream of slabs holds),
   apart from the worker threads' own chunk each: no more than two batches
   of up to half of it are in memory at once (the workers read the chunks
   they decode themselves where the file allows, fewer of them at once for
   large chunks; otherwise one batch is read while the other is decoded),
   and a chunk larger than that counts as a batch of its own.
   readDatasetSlab holds two batches of 32 MiB. Returns as
   readDatasetSlab. */
QV_API int readDatasetSlabWithin(hid_t file, const char* datasetName, int rank,
                                 const hsize_t* start, const hsize_t* count, void* buffer,
                                 size_t bytes, size_t budget);
/* The same, opening fileName for reading for this one call. */
QV_API int readSlabFromFile(const char* fileName, const char* datasetName, int rank,
                            const hsize_t* start, const hsize_t* count, void* buffer,
                            size_t bytes);

/* Takes one slab of a stream: bytes bytes at data, the values that follow
   those of the slab before, row-major. data belongs to the stream and is
   valid during the call only. Returns 1 to go on, 0 to end the stream. */
typedef int (*QV_SlabSink)(const void* data, size_t bytes, void* context);

/* Reads the slab given by start and count (as readDatasetSlab takes them;
   both NULL for the whole dataset, rank then its rank) of the dataset
   datasetName of the open file, piece by piece in row-major order, and
   passes each piece to sink with context (which the caller owns). The
   pieces are read into two buffers made once and reused, with the stored
   chunks read and decoded on the worker threads, while sink takes the
   piece before on a thread of its own: sink is called once at a time, in
   order, never on the calling thread, and must not call HDF5. budget
   bounds the stream's buffers (0: streamBudget()), apart from the worker
   threads' own chunk of each; a dataset whose chunks are larger than a
   quarter of it is read in pieces of one row of chunks, except that
   deflated chunks are inflated from the file in pieces of at most a
   quarter of it, only the slab's bytes passed on (when the slab, of any
   shape, lies in one chunk or passes from chunk to chunk along one
   dimension only, with one index along every dimension before it, and
   every chunk it touches was written).
   Returns 1 when every piece was read
   and taken; 0 when the dataset or the slab is refused (as
   readDatasetSlab refuses them), a read fails or sink returns 0. No handle
   stays open. */
QV_API int streamDatasetSlabs(hid_t file, const char* datasetName, int rank,
                              const hsize_t* start, const hsize_t* count, size_t budget,
                              QV_SlabSink sink, void* context);

/* A new description of the compound type (the caller releases it with
   destroyCompoundTypeDescription), or NULL. An array member is described by
   its element's format and size with its rank and extents. A type that is
   not compound gets its size and no members. */
QV_API CompoundTypeDescription* describeCompoundType(hid_t type);

#ifdef __cplusplus
}
#endif

#endif

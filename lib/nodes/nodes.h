/* qvcore node model: nodes and node lists, compound type descriptions, node
   values and diagnostics. Plain C declarations. */
#ifndef QV_NODES_H
#define QV_NODES_H

#include <hdf5.h>
#include <stddef.h>

#include "qv_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_NAME_LENGTH 256   /* node, file and compound member names */
#define QV_FORMAT_LENGTH 64  /* a node's format name */
#define QV_PATH_LENGTH 512   /* the scan's working path */
#define QV_MAX_RANK 4        /* extents a node or member holds */

/* ---- Compound type descriptions ------------------------------------------ */

typedef struct CompoundTypeAttribute {
  char attrName[QV_NAME_LENGTH]; /* member name */
  int offset;                    /* byte offset within one element */
  int size;                      /* size in bytes of the member's type */
  char format[QV_NAME_LENGTH];   /* format name of the member's type */
  int ndims;                     /* rank of an array member, 0 to 4 */
  int dims[QV_MAX_RANK];         /* extents of an array member */
} CompoundTypeAttribute;

typedef struct CompoundTypeDescription {
  char typeName[QV_NAME_LENGTH];     /* committed type's node name, or "" */
  unsigned long objno[2];            /* object number of the committed type */
  size_t size;                       /* total size of one element */
  int attributeCount;                /* members in use */
  int attributeCapacity;             /* slots in attributes */
  CompoundTypeAttribute** attributes; /* members, in order */
} CompoundTypeDescription;

/* New member, or NULL (no name, no format, name or format over 255
   characters, rank outside 0..4, no memory). The caller owns it until it is
   appended. dims holds ndims extents. */
QV_API CompoundTypeAttribute* createCompoundTypeAttribute(const char* attrName, int offset,
                                                          const char* format, int size, int ndims,
                                                          const int* dims);
QV_API void destroyCompoundTypeAttribute(CompoundTypeAttribute* member);
/* New empty description (20 slots), or NULL. */
QV_API CompoundTypeDescription* createCompoundTypeDescription(void);
/* Releases the description and every member appended to it; NULL is fine. */
QV_API void destroyCompoundTypeDescription(CompoundTypeDescription* description);
/* Returns 1 and takes ownership of member, or 0 and leaves it with the
   caller. */
QV_API int appendCompoundTypeAttribute(CompoundTypeDescription* description,
                                       CompoundTypeAttribute* member);
/* Not implemented: prints a message and returns NULL. */
QV_API CompoundTypeDescription* copyCompoundTypeDescription(
    const CompoundTypeDescription* description);

/* ---- Nodes and node lists ------------------------------------------------ */

typedef int NodeKind;
#define UNDEFINED_NODE (-1)
#define ATTRIBUTE_NODE 0
#define GROUP_NODE 1
#define DATASET_NODE 2
#define DATATYPE_NODE 3

#define MARK_NONE 0
#define MARK_VALUE_SET 1
#define MARK_SELECTED 2

#define UNDEFINED_VALUE (-1)
#define SCALAR_VALUE 0
#define ARRAY_VALUE 1

typedef struct QV_Node {
  NodeKind kind;                    /* what the node stands for */
  char name[QV_NAME_LENGTH];        /* full path from the root */
  int ndims;                        /* meaningful entries of dims, 0 to 4 */
  hsize_t dims[QV_MAX_RANK];        /* extents, slowest-varying first */
  void* data;                       /* the value's bytes (native), owned */
  char format[QV_FORMAT_LENGTH];    /* format name, or "UNDEFINED" */
  hid_t typeId;                     /* datatype of the value, owned; -1 none */
  size_t elementSize;               /* size of one element */
  int valueShape;                   /* UNDEFINED_VALUE, SCALAR_VALUE, ARRAY_VALUE */
  hid_t hdfId;                      /* handle of the open object, owned; -1 none */
  int mark;                         /* MARK_NONE, MARK_VALUE_SET, MARK_SELECTED */
  CompoundTypeDescription* compoundDescription; /* owned, or NULL */
  /* Private: the byte length of the buffer the library last placed in data,
     that buffer's address, and the number of elements the node's extents
     gave then. A buffer put in data by hand, or extents changed by hand, are
     not what was recorded, and the value's length is then taken on trust. */
  size_t privateDataBytes;
  const void* privateDataBuffer;
  size_t privateDataPoints;
} QV_Node;

typedef struct QV_NodeList {
  char filename[QV_NAME_LENGTH];    /* file read from or to be written */
  char currentPath[QV_PATH_LENGTH]; /* the scan's working path */
  int nodeCount;                    /* nodes in the list */
  int nodeCapacity;                 /* slots in nodes */
  QV_Node** nodes;                  /* the nodes, in the order appended */
  /* Private: the list's index (names to positions, and where the datatype
     nodes stand), which keeps look-ups fast on long lists. Behind the
     list's back a caller must not rename an appended node in place, put
     another node into a slot that holds one, make an appended node a
     datatype node (look-ups would then miss or find the wrong node), or
     reallocate the array (the list keeps room in reserve past nodeCapacity
     and knows the array's true size). Nodes laid into the array by hand,
     with nodeCount changed to match, are seen (first match first) at the
     cost of building the index anew. Values, marks, handles and
     descriptions may change freely. */
  void* privateIndex;
  /* Private: what the structure scan that made the list had to leave out
     (see leftOutObjects in read.h), owned by the list and released with
     it. A copy of the record by value shares it: release only one. */
  void* privateLeftOut;
} QV_NodeList;

/* New node of kind UNDEFINED_NODE (or the typed kind), or NULL (no name, a
   name over 255 characters, no memory). The caller owns it until appended. */
QV_API QV_Node* createNode(const char* name);
QV_API QV_Node* createGroupNode(const char* name);
QV_API QV_Node* createAttributeNode(const char* name);
QV_API QV_Node* createDatasetNode(const char* name);
QV_API QV_Node* createDatatypeNode(const char* name);
/* Releases the node with its buffer, description and handles; NULL is fine. */
QV_API void destroyNode(QV_Node* node);

/* New empty list (20 slots), or NULL. The caller releases it with
   destroyNodeList. */
QV_API QV_NodeList* createNodeList(void);
/* Releases the list and everything it owns; NULL is fine. */
QV_API void destroyNodeList(QV_NodeList* list);
/* Appends node to list. Returns 1 and takes ownership of node, or 0 and
   leaves it with the caller (duplicate name, missing parent, no memory).
   A node's name must not change once it is in a list (see privateIndex). */
QV_API int appendNode(QV_NodeList* list, QV_Node* node);
/* The first node of that exact name, or NULL. */
QV_API QV_Node* findNode(QV_NodeList* list, const char* name);
/* A new, unappended copy of node (value bytes and own type handle; no
   object handle and no description), or NULL. */
QV_API QV_Node* copyNode(const QV_Node* node);
/* Splits the name at its last "/" into parent and child, each a buffer of
   QV_NAME_LENGTH characters. Returns 1, or 0. */
QV_API int splitNodeName(const QV_Node* node, char* parent, char* child);
/* Stores handle in hdfId (an earlier handle is not closed). Returns 1. */
QV_API int setNodeHdfId(QV_Node* node, hid_t handle);
/* The description held by the first datatype node, in list order, whose
   committed type has that object number, or NULL. Descriptions attached or
   changed after the append are seen. */
QV_API CompoundTypeDescription* findCompoundDescription(QV_NodeList* list, unsigned long objno0,
                                                        unsigned long objno1);

/* ---- Node values --------------------------------------------------------- */

/* Gives node a copy of size bytes of value as a scalar. fmt "string" without
   a type handle makes a string type of size bytes (terminator included). A
   handle given belongs to the node. An earlier value and handle are
   released. Returns 1, or 0. */
QV_API int setNodeScalarValue(QV_Node* node, size_t size, const void* value, const char* fmt,
                              hid_t typeHandle);
/* Gives node a copy of elementSize x (product of extents) bytes of values,
   with rank ndims (0 to 4) and the extents. A handle given belongs to the
   node. An earlier value and handle are released. Returns 1, or 0. */
QV_API int setNodeArrayValue(QV_Node* node, size_t elementSize, int ndims, const hsize_t* extents,
                             const void* values, const char* fmt, hid_t typeHandle);
/* Hands the node's value buffer to the caller, who releases it with free(),
   and leaves the node without one (data NULL; extents, format and type
   stay). Returns the buffer and sets *bytes (when bytes is not NULL) to its
   length in bytes, or returns NULL when the node holds no buffer. The length
   is the one the library placed; for a buffer put in data by hand it is the
   element size times the element count. */
QV_API void* takeNodeData(QV_Node* node, size_t* bytes);

/* Gives node the shape of an array value without its values: rank ndims
   (1 to 4), the extents, elementSize and the format; an earlier value and
   type handle are released and data stays NULL, so that the writer
   creates the dataset without values, to be written in slabs
   (writeDatasetSlab, streamSlabsToDataset). Returns 1, or 0. */
QV_API int setNodeArrayShape(QV_Node* node, size_t elementSize, int ndims, const hsize_t* extents,
                             const char* fmt);

/* ---- Diagnostics --------------------------------------------------------- */

/* Prints "Name %s is " and the kind of every node to standard output. */
QV_API void printNodeKind(const QV_NodeList* list);
/* Prints the description's name and members to standard output. */
QV_API void dumpCompoundDescription(const CompoundTypeDescription* description);

#ifdef __cplusplus
}
#endif

#endif

/* qvcore definition trees: an in-memory model of groups, datasets,
   attributes and named types, built by callers. Plain C declarations.

   Texts are separately allocated strings (malloc), owned by their record.
   Every list starts empty, takes 10 entries on first use and doubles when
   full. The "add" operations return 0 on success and -1 on failure. */
#ifndef QV_DEFTREE_H
#define QV_DEFTREE_H

#include <hdf5.h>

#include "qv_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_DEFTREE_MAX_RANK 4 /* extents a compound member holds */

typedef struct TypeDef_t TypeDef_t;
typedef struct CompoundAttributeDef_t CompoundAttributeDef_t;
typedef struct AttributeDef_t AttributeDef_t;
typedef struct DatasetDef_t DatasetDef_t;
typedef struct GroupDef_t GroupDef_t;

/* ---- Records ------------------------------------------------------------- */

/* One member of a compound type definition. */
struct CompoundAttributeDef_t {
  char* name;                      /* member name, or NULL */
  int auxNumberB;                  /* carried from the type's auxNumberB */
  char* auxTextA;                  /* carried from the type's texts of the same names */
  char* auxTextB;
  int ndims;                       /* rank of the member, 0 when created */
  hsize_t dims[QV_DEFTREE_MAX_RANK]; /* extents of the member, 0 when created */
  int auxNumberF;                  /* carried; 0 when created */
  int auxNumberA;                  /* carried from the type's auxNumberA */
  char* auxTextC;                  /* carried from the type's texts of the same names */
  char* auxTextD;
  char* auxTextE;
};

/* A type definition; the aux fields are kept for callers and never read. */
struct TypeDef_t {
  char* auxTextA;
  char* auxTextB;
  int auxNumberA;
  char* auxTextC;
  char* auxTextD;
  char* auxTextE;
  int auxNumberB;
  int auxNumberC;
  int auxNumberD;
  char* auxTextF;
  int refCount;                     /* entries in group type lists holding this type */
  int memberCount;                  /* used entries of members */
  int memberCapacity;               /* allocated entries of members */
  CompoundAttributeDef_t** members; /* compound members, owned, in the order added */
  unsigned long objno[2];           /* HDF5 object number: the key of the type lists */
  int auxNumberE;
};

/* An attribute definition of a group or dataset. */
struct AttributeDef_t {
  char* name;      /* or NULL */
  int auxNumberA;  /* carried for callers */
  char* auxTextA;  /* carried for callers */
  char* auxTextB;
  TypeDef_t* type; /* or NULL; released with the attribute only while refCount <= 0 */
};

/* A dataset definition, held by value in its group's datasets array. */
struct DatasetDef_t {
  char* name;
  int auxNumberA;  /* carried for callers */
  char* auxTextA;  /* carried for callers */
  char* auxTextB;
  TypeDef_t* type; /* or NULL; released with the dataset only while refCount <= 0 */
  int attributeCount;
  int attributeCapacity;
  AttributeDef_t** attributes; /* owned, in the order added */
  GroupDef_t* rootGroup;       /* top group of the tree */
};

/* A group definition: a top group in an allocation of its own, or a
   sub-group held by value in its parent's subGroups array. */
struct GroupDef_t {
  char* name;
  int subGroupCount;
  int subGroupCapacity;
  GroupDef_t* subGroups;   /* by value, in creation order */
  int datasetCount;
  int datasetCapacity;
  DatasetDef_t* datasets;  /* by value, in creation order */
  int attributeCount;
  int attributeCapacity;
  AttributeDef_t** attributes; /* owned, in the order added */
  int globalTypeCount;
  int globalTypeCapacity;
  TypeDef_t** globalTypes; /* held, not owned */
  int localTypeCount;
  int localTypeCapacity;
  TypeDef_t** localTypes;  /* held, not owned */
  GroupDef_t* rootGroup;   /* top group of the tree (a top group points to itself) */
  int isRootGroup;         /* 1 for a top group, 0 for a sub-group */
};

/* ---- Groups, datasets and attributes ------------------------------------- */

/* Without parent: a new top group, owned by the caller (destroyGroupDefTree).
   With parent: a new sub-group inside parent's array, owned by parent; the
   pointer is valid until the next sub-group is created in parent. NULL on failure. */
QV_API GroupDef_t* createGroupDef(GroupDef_t* parent, const char* name);
/* A new dataset inside group's array, owned by group; the pointer is valid
   until the next dataset is created in group. NULL on failure. */
QV_API DatasetDef_t* createDatasetDef(GroupDef_t* group, const char* name);
/* A new attribute definition (name copied, may be NULL), owned by the caller
   until it is added to a group or dataset; NULL when memory is short. */
QV_API AttributeDef_t* createAttributeDef(const char* name);
/* Returns 0 and group owns attribute, or -1 and it stays with the caller. */
QV_API int addAttributeToGroup(GroupDef_t* group, AttributeDef_t* attribute);
/* Returns 0 and dataset owns attribute, or -1 and it stays with the caller. */
QV_API int addAttributeToDataset(DatasetDef_t* dataset, AttributeDef_t* attribute);
/* Releases what attribute holds (texts; its type when refCount <= 0), not the
   record itself, and leaves its fields empty. NULL does nothing. */
QV_API void clearAttributeDef(AttributeDef_t* attribute);
/* clearAttributeDef, then the record. NULL does nothing. */
QV_API void destroyAttributeDef(AttributeDef_t* attribute);
/* Releases what dataset holds (texts, attributes, name; its type when
   refCount <= 0), not the record, and leaves its fields empty. NULL does nothing. */
QV_API void clearDatasetDef(DatasetDef_t* dataset);
/* clearDatasetDef, then the record; only for a dataset in an allocation of its own. */
QV_API void destroyDatasetDef(DatasetDef_t* dataset);

/* Releases the whole tree of top group (isRootGroup 1): its sub-groups,
   datasets, attributes and texts, and the top group itself. Every entry of
   the tree's type lists is taken out (lowering refCount); then each distinct
   type the tree's lists, datasets or attributes referred to is released once,
   unless a list outside the tree still holds it (refCount > 0): pointers the
   caller kept to the others dangle afterwards. Returns 0, or -1 with nothing
   released (NULL, a sub-group, or no memory). */
QV_API int destroyGroupDefTree(GroupDef_t* top);

/* ---- Types and compound members ------------------------------------------ */

/* A new empty type definition owned by the caller (destroyTypeDef), or NULL. */
QV_API TypeDef_t* createTypeDef(void);
/* Releases type's texts, members and the record, whatever its refCount:
   take it out of every group type list first. NULL does nothing. */
QV_API void destroyTypeDef(TypeDef_t* type);
/* A new member definition (name copied, may be NULL), owned by the caller
   until added to a type; NULL on failure. */
QV_API CompoundAttributeDef_t* createCompoundAttributeDef(const char* name);
/* Releases member's texts and the record. */
QV_API void destroyCompoundAttributeDef(CompoundAttributeDef_t* member);
/* A new member named name carrying fresh copies of inType's auxTextA..E and
   its auxNumberA/B (a blank member without inType); the caller owns it. NULL on failure. */
QV_API CompoundAttributeDef_t* createCompoundFromType(const TypeDef_t* inType, const char* name);
/* Returns 0 and type owns member, or -1 and it stays with the caller. */
QV_API int addCompoundAttributeToType(TypeDef_t* type, CompoundAttributeDef_t* member);

/* ---- Group type lists ----------------------------------------------------- */

/* Appends type to group's local (global) list and raises its refCount.
   The list holds the pointer only. Returns 0, or -1 (no group, no type, no memory). */
QV_API int addTypeToLocalGroup(GroupDef_t* group, TypeDef_t* type);
QV_API int addTypeToGlobalGroup(GroupDef_t* group, TypeDef_t* type);
/* Index of the first type in the local (global) list whose objno equals key,
   or -1. */
QV_API int findTypeInLocalGroup(const GroupDef_t* group, const unsigned long key[2]);
QV_API int findTypeInGlobalGroup(const GroupDef_t* group, const unsigned long key[2]);
/* Takes the first type whose objno equals key out of the local (global) list,
   lowers its refCount and returns it, not released; NULL when none matches. */
QV_API TypeDef_t* removeTypeFromLocalGroup(GroupDef_t* group, const unsigned long key[2]);
QV_API TypeDef_t* removeTypeFromGlobalGroup(GroupDef_t* group, const unsigned long key[2]);

#ifdef __cplusplus
}
#endif

#endif

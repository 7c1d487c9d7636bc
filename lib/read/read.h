/* qvcore reading: the structure scan, marking nodes and fetching their data.
   Plain C declarations. */
#ifndef QV_READ_H
#define QV_READ_H

#include <hdf5.h>

#include "nodes/nodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Structure scan ------------------------------------------------------ */

/* Scans the whole file from its root group into a new list (names and
   kinds only), or NULL. The caller releases the list with destroyNodeList. */
QV_NodeList* scanFile(const char* fileName);
/* The same from the group groupName (resolved from the root). Names are
   relative to that group, so such a list cannot be fetched: fetching resolves
   every name from the root of the file. */
QV_NodeList* scanFileFrom(const char* fileName, const char* groupName);
/* Attribute visitor for H5Aiterate2; list is the QV_NodeList. Returns 0. */
herr_t scanAttribute(hid_t location, const char* attributeName, const H5A_info_t* info,
                     void* list);
/* Member visitor for H5Literate; list is the QV_NodeList. Returns 0. */
herr_t scanMember(hid_t group, const char* memberName, const H5L_info_t* info, void* list);

/* ---- Marking and fetching ------------------------------------------------ */

/* Marks the node of that name for fetching. Returns 1, or 0. */
int markNodeForFetch(QV_NodeList* list, const char* name);
/* Marks every node. Returns 1. */
int markAllNodesForFetch(QV_NodeList* list);
/* Reopens the list's file and fills every marked node in list order.
   Returns 1, or 0 at the first node that fails. Names are resolved from the
   root of the file. */
int fetchMarkedNodeData(QV_NodeList* list);
/* Fills one node of the open file by its kind. Returns 1, or 0. A node
   filled again first releases its earlier value, type and description. */
int fillNodeData(hid_t file, QV_Node* node);
int fillAttributeNode(hid_t file, QV_Node* node);
int fillDatasetNode(hid_t file, QV_Node* node);
int fillGroupNode(hid_t file, QV_Node* node);
int fillDatatypeNode(hid_t file, QV_Node* node);
/* A new description of the compound type (the caller releases it with
   destroyCompoundTypeDescription), or NULL. */
CompoundTypeDescription* describeCompoundType(hid_t type);

#ifdef __cplusplus
}
#endif

#endif

// Marking nodes for fetching, and fetching: the list's file is reopened and
// every marked node is filled by its kind.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "nodes/node_index.h"
#include "read/field_names.h"
#include "read/left_out.h"
#include "read/read.h"

extern "C" {

int markNodeForFetch(QV_NodeList* list, const char* name) {
  if (name == nullptr) {
    qv::verboseMessage("Can not select any node when name is NULL\n");
    return 0;
  }
  if (list != nullptr && fieldNameClash(list, name, nullptr, nullptr, 0) != UNDEFINED_NODE) {
    findFieldNode(list, name);  // says why
    return 0;
  }
  QV_Node* node = list != nullptr ? qv::findFieldNodeQuietly(list, name) : nullptr;
  if (node == nullptr) {
    qv::verboseMessage("Could not find any node called '%s'\n", name);
    return 0;
  }
  node->mark = MARK_SELECTED;
  return 1;
}

// A null list counts as success here because there is nothing to mark, while fetching from a null
// list returns 0.
int markAllNodesForFetch(QV_NodeList* list) {
  if (list == nullptr) return 1;
  for (int i = 0; i < list->nodeCount; ++i) list->nodes[i]->mark = MARK_SELECTED;
  return 1;
}

}  // extern "C"

namespace {

// Reopens the list's file and fills every marked node with fill.
int fillMarkedNodes(QV_NodeList* list, int (*fill)(hid_t, QV_Node*)) {
  if (list == nullptr) return 0;
  qv::Handle file = qv::fileHandle(openDataFile(list->filename, "r"));
  if (!file) {
    qv::verboseMessage("Could not open file '%s' when fetching data\n", list->filename);
    return 0;
  }
  qv::Handle root = qv::groupHandle(H5Gopen2(file.get(), ".", H5P_DEFAULT));
  if (!root) {
    qv::verboseMessage("Could not open root group\n");
    return 0;
  }
  // The list's nodes in order, then those made for objects the scan left
  // out that were asked for by the names that spell them out.
  const int own = list->nodeCount;
  for (int i = 0; i < own + qv::leftOutNodeCount(list); ++i) {
    QV_Node* node = i < own ? list->nodes[i] : qv::leftOutNodeAt(list, i - own);
    if (node->mark != MARK_SELECTED) continue;
    if (fill(file.get(), node) == 0) {
      qv::verboseMessage("Error occured when trying to fill node '%s'\n", node->name);
      return 0;
    }
  }
  return 1;
}

// Fills a node as fillNodeData does, but a dataset without its values.
int describeNode(hid_t file, QV_Node* node) {
  // A null node falls through to fillNodeData, which rejects it with 0.
  if (node != nullptr && node->kind == DATASET_NODE) return describeDatasetNode(file, node);
  return fillNodeData(file, node);
}

// Fills a node as fillNodeData does, but a dataset of any rank a slab
// stream takes, without its values.
int describeNodeOfAnyRank(hid_t file, QV_Node* node) {
  if (node != nullptr && node->kind == DATASET_NODE) return describeDatasetOfAnyRank(file, node);
  return fillNodeData(file, node);
}

}  // namespace

extern "C" {

int fetchMarkedNodeData(QV_NodeList* list) { return fillMarkedNodes(list, fillNodeData); }

int describeMarkedNodes(QV_NodeList* list) { return fillMarkedNodes(list, describeNode); }

int describeMarkedNodesOfAnyRank(QV_NodeList* list) {
  return fillMarkedNodes(list, describeNodeOfAnyRank);
}

int fillNodeData(hid_t file, QV_Node* node) {
  if (node == nullptr) return 0;
  switch (node->kind) {
    case ATTRIBUTE_NODE:
      return fillAttributeNode(file, node);
    case GROUP_NODE:
      return fillGroupNode(file, node);
    case DATASET_NODE:
      return fillDatasetNode(file, node);
    case DATATYPE_NODE:
      return fillDatatypeNode(file, node);
    default:
      qv::verboseMessage("Can't handle other nodetypes but '%d'\n", node->kind);
      return 0;
  }
}

int fillGroupNode(hid_t file, QV_Node* node) {
  if (node == nullptr) return 0;
  // The name is resolved from the file's root, so a list with names relative to another group
  // would miss its objects or open different ones.
  qv::Handle group = qv::groupHandle(H5Gopen2(file, node->name, H5P_DEFAULT));
  if (!group) return 0;
  // A group has no value to load, so opening it is the whole check. Clearing the mark keeps a
  // later fetch from visiting it again.
  node->mark = MARK_NONE;
  return 1;
}

}  // extern "C"

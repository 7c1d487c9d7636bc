// The structure scan: one node for every group, dataset, named datatype and
// attribute of a file, in depth-first pre-order, with no data read.
//
// The working path lives in the list (currentPath). The only other state of
// a walk is the chain of groups whose members are being visited, kept so that
// a hard link back to an ancestor is listed but never entered again (the walk
// would otherwise go round the loop). That chain belongs to one walk, not to
// the list: the scan hands the member iteration a Walk, whose first field is
// the list, and the public visitor scanMember, handed a bare list, starts a
// walk of its own from the group it is given.
#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "nodes/list_checks.h"
#include "nodes/node_fields.h"
#include "nodes/node_index.h"
#include "read/left_out.h"
#include "read/read.h"
#include "read/scan_watcher.h"

namespace {

// Each level of a full name takes "/" and one character at least, so a
// name that fits a node holds at most this many groups below the start.
constexpr int kMaxDepth = QV_NAME_LENGTH / 2 + 1;

// The walk runs inside HDF5's iteration, so it keeps its chain without
// allocating: nothing can fail or throw while HDF5 is below it.
struct Walk {
  explicit Walk(QV_NodeList* walked, qv::ScanWatcher* watching = nullptr)
      : list(walked), watcher(watching) {}

  QV_NodeList* list;
  qv::ScanWatcher* watcher;  // told of every node appended, or nullptr
  // Whether HDF5 prints its errors (only while debugging): the walk's
  // probes need to silence it only then, and asking costs more than many
  // of the calls probed.
  bool reportsOn = qv::errorReportsOn();
  // The object whose attributes are being visited: the one called
  // ownerName in ownerLocation.
  hid_t ownerLocation = H5I_INVALID_HID;
  const char* ownerName = ".";
  qv::ObjectId groupsOnPath[kMaxDepth];  // the groups being visited, outermost first
  int depth = 0;

  bool isOnPath(const qv::ObjectId& id) const {
    for (int i = 0; i < depth; ++i) {
      if (groupsOnPath[i] == id) return true;
    }
    return false;
  }
  bool enter(const qv::ObjectId& id) {
    if (depth == kMaxDepth) return false;
    groupsOnPath[depth++] = id;
    return true;
  }
  void leave() { --depth; }
};

// Forms "<path>/<name>" into fullName, a buffer of QV_NAME_LENGTH, when it
// fits, and returns its length (QV_NAME_LENGTH or more when it does not).
std::size_t joinName(const char* path, const char* name, char* fullName) {
  const std::size_t pathLength = std::strlen(path);
  const std::size_t nameLength = std::strlen(name);
  const std::size_t length = pathLength + 1 + nameLength;
  if (length >= QV_NAME_LENGTH) return length;
  std::memcpy(fullName, path, pathLength);
  fullName[pathLength] = '/';
  std::memcpy(fullName + pathLength + 1, name, nameLength + 1);
  return length;
}

// Forms "<currentPath>/<name>" into fullName, a buffer of QV_NAME_LENGTH.
// Returns false, with a message, when the full name does not fit a node's
// name (and so no working path below it could name a node either); the
// object of that kind is then recorded as left out.
bool childName(QV_NodeList* list, const char* name, NodeKind kind, char* fullName) {
  if (joinName(list->currentPath, name, fullName) >= QV_NAME_LENGTH) {
    qv::verboseMessage("Skipping %s/%s: a full name holds at most %d characters\n",
                       list->currentPath, name, QV_NAME_LENGTH - 1);
    qv::recordLeftOut(list, list->currentPath, name, kind, QV_LEFT_OUT_LONG_NAME,
                      UNDEFINED_NODE);
    return false;
  }
  return true;
}

// Records why the list refused the node of that name: a node of the name
// listed before it, no parent that may hold it, or else no memory to add it.
void recordRefusal(QV_NodeList* list, const QV_Node* node) {
  int listed = qv::indexOfName(list, node->name);
  char parentPath[QV_NAME_LENGTH];
  int reason = QV_LEFT_OUT_NO_MEMORY;
  if (listed >= 0) {
    reason = QV_LEFT_OUT_SHARED_NAME;
  } else if (!qv::parentPathOf(node->name, parentPath) ||
             !qv::parentAccepts(list, node, parentPath)) {
    reason = QV_LEFT_OUT_NO_PARENT;
  }
  qv::recordLeftOut(list, "", node->name + 1, node->kind, reason,
                    listed >= 0 ? list->nodes[listed]->kind : UNDEFINED_NODE);
}

// Appends a node of that kind and returns it; a node the list refuses is
// released (the list has said why) and recorded as left out, as is one that
// cannot be made, and nullptr is returned.
const QV_Node* appendNew(QV_NodeList* list, QV_Node* (*create)(const char*), NodeKind kind,
                         const char* name) {
  QV_Node* node = create(name);
  if (node == nullptr) {
    qv::recordLeftOut(list, "", name + 1, kind, QV_LEFT_OUT_NO_MEMORY, UNDEFINED_NODE);
    return nullptr;
  }
  if (appendNode(list, node) == 0) {
    recordRefusal(list, node);
    destroyNode(node);
    return nullptr;
  }
  return node;
}

// Appends the node of the object called memberName in location, and tells
// the walk's watcher.
void appendObject(Walk* walk, QV_Node* (*create)(const char*), NodeKind kind,
                  const char* fullName, hid_t location, const char* memberName,
                  const qv::ObjectId& id) {
  const QV_Node* node = appendNew(walk->list, create, kind, fullName);
  if (node != nullptr && walk->watcher != nullptr) {
    walk->watcher->appendedObject(node, location, memberName, id);
  }
}

// Tells the watcher of a soft or external link, which the scan does not
// follow.
void tellOfLink(Walk* walk, hid_t group, const char* memberName, const H5L_info_t* info) {
  if (walk->watcher == nullptr || info == nullptr ||
      (info->type != H5L_TYPE_SOFT && info->type != H5L_TYPE_EXTERNAL)) {
    return;
  }
  char fullName[QV_NAME_LENGTH];
  if (joinName(walk->list->currentPath, memberName, fullName) >= QV_NAME_LENGTH) return;
  walk->watcher->metLink(group, memberName, fullName, info);
}

herr_t visitAttribute(hid_t location, const char* attributeName, const H5A_info_t* info,
                      void* walk);

// HDF5's attribute iteration opens the object whole (a dataset's property
// lists, dataspace and layout), which costs more than the rest of its
// listing; asking for each attribute's name by its index reads the header
// alone. Each of those asks builds the table of all the attributes, so they
// serve only an object with a few (as many as a header holds compactly by
// default).
constexpr hsize_t kAttributesNamedByIndex = 8;

// Visits the attributes of target, the object called memberName in parent,
// by name in the iteration's order, when it has a few, and returns true.
// Returns false, having visited none, when it has more, when a name is too
// long for a node's (the iteration hands the whole name over) or when one
// cannot be read (the iteration then lists those before it and reports the
// failure, as it always has).
bool visitFewAttributesOf(Walk* walk, hid_t parent, const char* memberName,
                          const qv::LinkTarget& target) {
  if (target.attributeCount > kAttributesNamedByIndex) return false;
  const H5_index_t index = target.tracksAttributeOrder ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
  const H5_iter_order_t order = target.tracksAttributeOrder ? H5_ITER_INC : H5_ITER_NATIVE;
  char names[kAttributesNamedByIndex][QV_NAME_LENGTH];
  {
    qv::QuietWhileOn quiet(walk->reportsOn);  // a name that cannot be read is reported by the iteration
    for (hsize_t i = 0; i < target.attributeCount; ++i) {
      const ssize_t length = H5Aget_name_by_idx(parent, memberName, index, order, i, names[i],
                                                sizeof names[i], H5P_DEFAULT);
      if (length < 0 || length >= static_cast<ssize_t>(sizeof names[i])) return false;
    }
  }
  for (hsize_t i = 0; i < target.attributeCount; ++i) {
    visitAttribute(parent, names[i], nullptr, walk);
  }
  return true;
}

// Visits the attributes of the object called memberName in parent. Returns
// what the iteration returns.
herr_t visitAttributesOf(Walk* walk, hid_t parent, const char* memberName,
                         const qv::LinkTarget& target) {
  walk->ownerLocation = parent;
  walk->ownerName = memberName;
  if (visitFewAttributesOf(walk, parent, memberName, target)) return 0;
  return qv::iterateAttributesOf(parent, memberName, target, visitAttribute, walk);
}

// Sets the working path to fullName while the object's contents are visited,
// and puts the earlier path back when the scope ends.
class PathScope {
 public:
  PathScope(QV_NodeList* list, const char* fullName) : list_(list) {
    std::memcpy(kept_, list->currentPath, sizeof kept_);
    qv::copyField(list->currentPath, sizeof list->currentPath, fullName);
  }
  ~PathScope() { std::memcpy(list_->currentPath, kept_, sizeof kept_); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  QV_NodeList* list_;
  char kept_[QV_PATH_LENGTH];
};

herr_t visitMember(hid_t group, const char* memberName, const H5L_info_t* info, void* walk);

// The scan reads each object header once or twice and never again, so a
// small metadata cache serves it as well as a large one; left to grow to
// HDF5's default limit, the cache holds the decoded headers of a large
// file, several times their size on disk.
void keepMetadataCacheSmall(hid_t file) {
  constexpr std::size_t kCacheBytes = 2 * 1024 * 1024;
  H5AC_cache_config_t config;
  config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  if (H5Fget_mdc_config(file, &config) < 0) return;
  config.set_initial_size = true;
  config.initial_size = kCacheBytes;
  config.max_size = kCacheBytes;
  if (config.min_size > kCacheBytes) config.min_size = kCacheBytes;
  H5Fset_mdc_config(file, &config);
}

// Records that HDF5 failed part way through the members or attributes of
// the object fullName, which is listed.
void readInPart(QV_NodeList* list, const char* fullName, NodeKind kind) {
  qv::verboseMessage("Could not read all that %s holds\n", fullName);
  qv::recordLeftOut(list, "", fullName + 1, kind, QV_LEFT_OUT_READ_IN_PART, UNDEFINED_NODE);
}

// The group's node, then its attributes and members; a group already on the
// walk's path gets its node only.
void scanGroupMember(Walk* walk, hid_t parent, const char* memberName, const char* fullName,
                     const qv::LinkTarget& target) {
  QV_NodeList* list = walk->list;
  qv::Handle group = qv::groupHandle(H5Gopen2(parent, memberName, H5P_DEFAULT));
  if (!group) {
    qv::recordLeftOut(list, "", fullName + 1, GROUP_NODE, QV_LEFT_OUT_UNREADABLE, UNDEFINED_NODE);
    return;
  }
  appendObject(walk, createGroupNode, GROUP_NODE, fullName, parent, memberName, target.id);
  if (walk->isOnPath(target.id)) {
    qv::verboseMessage("Group %s leads back to a group being visited, not entered again\n",
                       fullName);
    return;
  }
  PathScope path(list, fullName);
  bool whole = visitAttributesOf(walk, parent, memberName, target) >= 0;
  if (walk->enter(target.id)) {
    whole = qv::iterateMembersByName(group.get(), visitMember, walk) >= 0 && whole;
    walk->leave();
  }
  if (!whole) readInPart(list, fullName, GROUP_NODE);
}

// The dataset's node and its attributes, read from its header: the listing
// needs nothing that opening the dataset would read.
void scanDatasetMember(Walk* walk, hid_t parent, const char* memberName, const char* fullName,
                       const qv::LinkTarget& target) {
  appendObject(walk, createDatasetNode, DATASET_NODE, fullName, parent, memberName, target.id);
  PathScope path(walk->list, fullName);
  if (visitAttributesOf(walk, parent, memberName, target) < 0) {
    readInPart(walk->list, fullName, DATASET_NODE);
  }
}

herr_t visitMember(hid_t group, const char* memberName, const H5L_info_t* info, void* data) {
  Walk* walk = static_cast<Walk*>(data);
  qv::LinkTarget target;
  {
    qv::QuietWhileOn quiet(walk->reportsOn);  // a dangling or odd link is reported below, not by HDF5
    target = qv::linkTarget(group, memberName, info);
  }
  if (target.type != H5O_TYPE_GROUP && target.type != H5O_TYPE_DATASET &&
      target.type != H5O_TYPE_NAMED_DATATYPE) {
    qv::verboseMessage("Undefined type for %s\n", memberName);
    tellOfLink(walk, group, memberName, info);
    // A hard link whose object HDF5 cannot read leaves that object out.
    if (info != nullptr && info->type == H5L_TYPE_HARD) {
      qv::recordLeftOut(walk->list, walk->list->currentPath, memberName, UNDEFINED_NODE,
                        QV_LEFT_OUT_UNREADABLE, UNDEFINED_NODE);
    }
    return 0;
  }
  char fullName[QV_NAME_LENGTH];
  NodeKind kind = target.type == H5O_TYPE_GROUP     ? GROUP_NODE
                  : target.type == H5O_TYPE_DATASET ? DATASET_NODE
                                                    : DATATYPE_NODE;
  if (!childName(walk->list, memberName, kind, fullName)) return 0;
  if (target.type == H5O_TYPE_GROUP) {
    scanGroupMember(walk, group, memberName, fullName, target);
  } else if (target.type == H5O_TYPE_DATASET) {
    scanDatasetMember(walk, group, memberName, fullName, target);
  } else {
    appendObject(walk, createDatatypeNode, DATATYPE_NODE, fullName, group, memberName,
                 target.id);
  }
  return 0;
}

herr_t visitAttribute(hid_t /*location*/, const char* attributeName, const H5A_info_t* /*info*/,
                      void* data) {
  Walk* walk = static_cast<Walk*>(data);
  char fullName[QV_NAME_LENGTH];
  if (!childName(walk->list, attributeName, ATTRIBUTE_NODE, fullName)) return 0;
  const QV_Node* node = appendNew(walk->list, createAttributeNode, ATTRIBUTE_NODE, fullName);
  if (node != nullptr && walk->watcher != nullptr) {
    walk->watcher->appendedAttribute(node, walk->ownerLocation, walk->ownerName, attributeName);
  }
  return 0;
}

}  // namespace

namespace qv {

QV_NodeList* startScan(const char* fileName, const char* groupName, Handle* file,
                       Handle* start) {
  if (fileName == nullptr || groupName == nullptr) {
    verboseMessage("Failed to open file %s\n", fileName != nullptr ? fileName : "(none)");
    return nullptr;
  }
  *file = fileHandle(openDataFile(fileName, "r"));
  if (!*file) {
    verboseMessage("Failed to open file %s\n", fileName);
    return nullptr;
  }
  keepMetadataCacheSmall(file->get());
  QV_NodeList* list = createNodeList();
  if (list == nullptr) {
    verboseMessage("Could not allocate NodeList\n");
    return nullptr;
  }
  if (!copyField(list->filename, sizeof list->filename, fileName)) {
    verboseMessage("File name %s is longer than %d characters\n", fileName, QV_NAME_LENGTH - 1);
    destroyNodeList(list);
    return nullptr;
  }
  *start = groupHandle(H5Gopen2(file->get(), groupName, H5P_DEFAULT));
  if (!*start) {
    verboseMessage("Failed to open root group\n");
    destroyNodeList(list);
    return nullptr;
  }
  return list;
}

void scanStartAttributes(QV_NodeList* list, hid_t start, ScanWatcher* watcher) {
  Walk walk(list, watcher);
  walk.ownerLocation = start;
  if (iterateAttributes(start, visitAttribute, &walk) < 0) {
    verboseMessage("Could not read all that %s holds\n", "/");
    recordLeftOut(list, "", "", GROUP_NODE, QV_LEFT_OUT_READ_IN_PART, UNDEFINED_NODE);
  }
}

namespace {

// A walk of the start group's members from one position in name order to
// another: the iteration stops at the end of the range.
struct RangeWalk {
  Walk walk;
  hsize_t position;
  hsize_t end;
};

herr_t visitMemberInRange(hid_t group, const char* memberName, const H5L_info_t* info,
                          void* data) {
  RangeWalk* range = static_cast<RangeWalk*>(data);
  if (range->position >= range->end) return 1;
  ++range->position;
  return visitMember(group, memberName, info, &range->walk);
}

}  // namespace

bool scanStartMembers(QV_NodeList* list, hid_t start, ScanWatcher* watcher, hsize_t first,
                      hsize_t end) {
  RangeWalk range{Walk(list, watcher), first, end};
  ObjectId id;
  if (objectIdOf(start, &id)) range.walk.enter(id);
  hsize_t position = first;
  if (iterateMembersByNameFrom(start, &position, visitMemberInRange, &range) < 0) {
    verboseMessage("Could not iterate over groups\n");
    return false;
  }
  return true;
}

QV_NodeList* finishScan(QV_NodeList* list) {
  // A list that leaves out objects it cannot name would be taken as whole.
  if (leftOutUnrecorded(list)) {
    verboseMessage("Could not record the objects left out of the list\n");
    destroyNodeList(list);
    return nullptr;
  }
  return list;
}

const QV_Node* appendScannedNode(QV_NodeList* list, NodeKind kind, const char* name) {
  QV_Node* (*create)(const char*) = kind == GROUP_NODE     ? createGroupNode
                                    : kind == DATASET_NODE ? createDatasetNode
                                    : kind == DATATYPE_NODE ? createDatatypeNode
                                                            : createAttributeNode;
  return appendNew(list, create, kind, name);
}

QV_NodeList* scanWatched(const char* fileName, const char* groupName, ScanWatcher* watcher) {
  Handle file;
  Handle start;
  QV_NodeList* list = startScan(fileName, groupName, &file, &start);
  if (list == nullptr) return nullptr;
  scanStartAttributes(list, start.get(), watcher);
  if (!scanStartMembers(list, start.get(), watcher, 0, HSIZE_UNDEF)) {
    destroyNodeList(list);
    return nullptr;
  }
  return finishScan(list);
}

}  // namespace qv

extern "C" {

herr_t scanAttribute(hid_t location, const char* attributeName, const H5A_info_t* info,
                     void* data) {
  Walk walk(static_cast<QV_NodeList*>(data));
  return visitAttribute(location, attributeName, info, &walk);
}

herr_t scanMember(hid_t group, const char* memberName, const H5L_info_t* info, void* data) {
  Walk walk(static_cast<QV_NodeList*>(data));
  return visitMember(group, memberName, info, &walk);
}

QV_NodeList* scanFileFrom(const char* fileName, const char* groupName) {
  return qv::scanWatched(fileName, groupName, nullptr);
}

QV_NodeList* scanFile(const char* fileName) { return scanFileFrom(fileName, "."); }

}  // extern "C"

/* Internal: a structure scan that tells a watcher of every node it appends,
   with where the node's object lies, so that the watcher can read what it
   needs of the object while the scan has the file open. */
#ifndef QV_READ_SCAN_WATCHER_H
#define QV_READ_SCAN_WATCHER_H

#include <hdf5.h>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "nodes/nodes.h"
#include "read/read.h"

namespace qv {

/* Called inside HDF5's iteration: the calls must not throw. */
class ScanWatcher {
 public:
  /* A group, dataset or named type node was appended for the object called
     name in location, whose identity is id. */
  virtual void appendedObject(const QV_Node* node, hid_t location, const char* name,
                              const ObjectId& id) = 0;
  /* An attribute node was appended for the attribute attributeName of the
     object called ownerName in ownerLocation. */
  virtual void appendedAttribute(const QV_Node* node, hid_t ownerLocation, const char* ownerName,
                                 const char* attributeName) = 0;
  /* The scan met the soft or external link called name in group, whose
     full name would be fullName, and went on without following it. */
  virtual void metLink(hid_t /*group*/, const char* /*name*/, const char* /*fullName*/,
                       const H5L_info_t* /*info*/) {}

 protected:
  ~ScanWatcher() = default;
};

/* scanFileFrom, telling watcher (which may be nullptr) of every node
   appended, in list order. */
QV_NodeList* scanWatched(const char* fileName, const char* groupName, ScanWatcher* watcher);

/* scanWatched in steps, for a scan that takes the start group's members in
   parts. startScan opens the file (into *file) and the start group (into
   *start) and makes the list, or returns nullptr having said why. */
QV_NodeList* startScan(const char* fileName, const char* groupName, Handle* file, Handle* start);
/* Appends the start group's attributes. */
void scanStartAttributes(QV_NodeList* list, hid_t start, ScanWatcher* watcher);
/* Appends the start group's members from position first to end (exclusive)
   in name order, each with all below it. Returns false when the iteration
   failed (the scan has then failed). */
bool scanStartMembers(QV_NodeList* list, hid_t start, ScanWatcher* watcher, hsize_t first,
                      hsize_t end);
/* Returns the list, or releases it and returns nullptr when it left out
   objects it could not record. */
QV_NodeList* finishScan(QV_NodeList* list);
/* Appends a node of that kind and full name as the scan does (recording
   why when the list refuses it), and returns it, or nullptr. */
const QV_Node* appendScannedNode(QV_NodeList* list, NodeKind kind, const char* name);

}  // namespace qv

#endif

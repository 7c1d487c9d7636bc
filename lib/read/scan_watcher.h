/* Internal: a structure scan that tells a watcher of every node it appends,
   with where the node's object lies, so that the watcher can read what it
   needs of the object while the scan has the file open. */
#ifndef QV_READ_SCAN_WATCHER_H
#define QV_READ_SCAN_WATCHER_H

#include <hdf5.h>

#include "access/hdf5_compat.h"
#include "nodes/nodes.h"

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

}  // namespace qv

#endif

// Writing a hand-built node list out as a new HDF5 file, node by node in
// list order.
#include <sys/stat.h>

#include <cerrno>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "write/write.h"
#include "write/write_failure.h"

namespace {

// Writes one node with the writer of its kind. Returns false when the write
// must stop; a node of no known kind is skipped.
bool writeOneNode(QV_NodeList* list, hid_t file, hid_t root, QV_Node* node,
                  const QV_CreationChoices& choices) {
  char parentName[QV_NAME_LENGTH];
  char childName[QV_NAME_LENGTH];
  if (!splitNodeName(node, parentName, childName)) {
    qv::verboseMessage("Failed to extract parent, child name\n");
    return false;
  }
  QV_Node* parent = nullptr;
  if (parentName[0] != '\0') {
    parent = findNode(list, parentName);
    if (parent == nullptr) {
      qv::verboseMessage("Failed to locate parent node '%s'\n", parentName);
      return false;
    }
  }
  switch (node->kind) {
    case ATTRIBUTE_NODE:
      return writeAttributeNode(root, parent, parentName, node, childName) != 0;
    case GROUP_NODE:
      return writeGroupNode(root, parent, parentName, node, childName) != 0;
    case DATASET_NODE:
      return writeDatasetNodeWithChoices(root, parent, parentName, node, childName, &choices) !=
             0;
    case DATATYPE_NODE:
      return commitDatatypeNode(file, parent, parentName, node, childName) != 0;
    default:
      qv::alwaysMessage("Unrecognized type\n");
      return true;
  }
}

// Brings everything HDF5 holds of the file to it: the values of the open
// datasets and the structure. The handles the nodes keep stay open; their
// closing writes no more than the file's end.
bool flushWritten(hid_t file) {
  if (H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0) return true;
  qv::noteWriteFailure();
  return false;
}

// Closes what the guard owns; false (with the reason kept) when the closing
// failed.
bool closeChecked(qv::Handle* handle) {
  if (handle->close() >= 0) return true;
  qv::noteWriteFailure();
  return false;
}

// Whether the list's file goes to a device such as /dev/null while a
// dataset of it was made without its values, which the caller writes in
// slabs next. Bringing the structure to the file before them also cuts
// the file to the space HDF5 has set aside, which a device refuses; there
// the values and the closing bring everything.
bool deviceAwaitsValues(const QV_NodeList* list, hid_t file) {
  bool awaits = false;
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    awaits = awaits || (node != nullptr && node->kind == DATASET_NODE &&
                        node->valueShape == ARRAY_VALUE && node->data == nullptr);
  }
  const int descriptor = awaits ? qv::fileDescriptorOf(file) : -1;
  struct stat status;
  return descriptor >= 0 && fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

extern "C" {

int writeNodeListToFile(QV_NodeList* list, int compression) {
  QV_CreationChoices choices = defaultCreationChoices(compression);
  return writeNodeListWithChoices(list, &choices);
}

int writeNodeListWithChoices(QV_NodeList* list, const QV_CreationChoices* choices) {
  if (list == nullptr || choices == nullptr) return 0;
  qv::forgetWriteFailure();
  // Making the file writes its first bytes, which can be refused too.
  qv::Handle file = qv::fileHandle(createDataFile(list->filename));
  if (!file) qv::noteWriteFailure();
  qv::Handle root;
  if (file) root = qv::groupHandle(H5Gopen2(file.get(), ".", H5P_DEFAULT));
  if (!root) {
    errno = qv::writeFailureReason();
    return 0;
  }
  bool written = true;
  for (int i = 0; written && i < list->nodeCount; ++i) {
    QV_Node* node = list->nodes[i];
    if (node == nullptr) continue;
    written = writeOneNode(list, file.get(), root.get(), node, *choices);
  }
  // After a node that failed, the nodes before it are still brought to the
  // file. A file that refused bytes is given up, so that it closes.
  bool flushed = deviceAwaitsValues(list, file.get()) || flushWritten(file.get());
  if (!flushed || qv::writeFailureReason() != 0) qv::abandonWrites(file.get());
  written = flushed && written;
  written = closeChecked(&root) && written;
  written = closeChecked(&file) && written;
  if (!written) errno = qv::writeFailureReason();
  return written ? 1 : 0;
}

}  // extern "C"

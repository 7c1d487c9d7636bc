/* Internal: the watcher of the listing scan, which reads the facts of
   every dataset, attribute and named type appended and hands each node with
   them to a visitor, and each soft or external link met to another. A scan
   that merges the records of other processes tells their nodes and links
   through the same watcher, so that an object met again by another name is
   named the alias of the first, whichever process met either. */
#ifndef QV_READ_FACTS_WATCHER_H
#define QV_READ_FACTS_WATCHER_H

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "access/handle.h"
#include "read/node_facts.h"
#include "read/read.h"
#include "read/scan_watcher.h"

namespace qv {

class FactsWatcher final : public ScanWatcher {
 public:
  FactsWatcher(QV_FactsVisitor visit, QV_LinkVisitor links, void* data)
      : visit_(visit), links_(links), data_(data) {}

  // Closes what the watcher still holds.
  void finish() { owner_.reset(); }

  void appendedObject(const QV_Node* node, hid_t location, const char* name,
                      const qv::ObjectId& id) override {
    QV_NodeFacts& facts = *facts_.clear();
    owner_.reset();
    lastId_ = id;
    facts.aliasOf = firstNameOf(id, node->name);
    facts.headerAddress = qv::headerAddressOf(id);
    if (node->kind == DATASET_NODE) {
      qv::QuietProbe quiet;  // an object HDF5 cannot describe is listed without facts
      qv::Handle dataset = qv::datasetHandle(H5Dopen2(location, name, H5P_DEFAULT));
      if (dataset) describeDataset(dataset.get(), &facts);
      keepOwner(std::move(dataset), location, name);
    } else if (node->kind == DATATYPE_NODE) {
      qv::QuietProbe quiet;
      qv::Handle type = qv::typeHandle(H5Topen2(location, name, H5P_DEFAULT));
      if (type) types_.describeText(type.get(), &facts);
    }
    tell(node, facts);
  }

  void metLink(hid_t group, const char* name, const char* fullName,
               const H5L_info_t* info) override {
    if (links_ == nullptr) return;
    QV_LinkFact link{info->type == H5L_TYPE_EXTERNAL ? QV_LINK_EXTERNAL : QV_LINK_SOFT, "",
                     nullptr};
    std::string value(info->u.val_size, '\0');
    {
      qv::QuietProbe quiet;  // a link whose value cannot be read is told without it
      if (!value.empty() && H5Lget_val(group, name, &value[0], value.size(), H5P_DEFAULT) >= 0) {
        unsigned flags = 0;
        const char* file = nullptr;
        const char* path = nullptr;
        if (link.kind == QV_LINK_SOFT) {
          value.push_back('\0');  // a soft link's value ends in one, kept safe
          link.target = value.c_str();
        } else if (H5Lunpack_elink_val(&value[0], value.size(), &flags, &file, &path) >= 0) {
          link.file = file;
          link.target = path;
        }
      }
    }
    tellLink(fullName, link);
  }

  // The identity of the object last told, or ObjectId() after an
  // attribute (or when HDF5 could not tell).
  const qv::ObjectId& lastId() const { return lastId_; }

  // Tells of a node another process described: an object's (id not
  // nullptr) aliasOf is set here, from every object told before.
  void tellMerged(const QV_Node* node, QV_NodeFacts* facts, const qv::ObjectId* id) {
    facts->aliasOf = id != nullptr ? firstNameOf(*id, node->name) : nullptr;
    tell(node, *facts);
  }

  // Tells of a soft or external link, met here or by another process.
  void tellLink(const char* fullName, const QV_LinkFact& link) {
    if (links_ != nullptr) links_(fullName, &link, data_);
  }

  void appendedAttribute(const QV_Node* node, hid_t ownerLocation, const char* ownerName,
                         const char* attributeName) override {
    QV_NodeFacts& facts = *facts_.clear();
    lastId_ = qv::ObjectId();
    {
      qv::QuietProbe quiet;
      qv::Handle attribute = qv::attributeHandle(
          isOwner(ownerLocation, ownerName)
              ? H5Aopen(owner_.get(), attributeName, H5P_DEFAULT)
              : H5Aopen_by_name(ownerLocation, ownerName, attributeName, H5P_DEFAULT,
                                H5P_DEFAULT));
      if (attribute) describeAttribute(attribute.get(), &facts);
    }
    facts.attributeName = attributeName;
    tell(node, facts);
  }

 private:
  // The dataset just described stays open while the scan visits its
  // attributes, which are then opened through it rather than by name.
  void keepOwner(qv::Handle object, hid_t location, const char* name) {
    if (!object || std::strlen(name) >= sizeof ownerName_) return;
    owner_ = std::move(object);
    ownerLocation_ = location;
    std::strcpy(ownerName_, name);
  }
  bool isOwner(hid_t location, const char* name) const {
    return owner_ && location == ownerLocation_ && std::strcmp(name, ownerName_) == 0;
  }

  void describeDataset(hid_t dataset, QV_NodeFacts* facts) {
    qv::Handle type = qv::typeHandle(H5Dget_type(dataset));
    qv::Handle space = qv::spaceHandle(H5Dget_space(dataset));
    if (!type || !space) return;
    qv::describeValueShape(type.get(), space.get(), facts, &types_);
    qv::describeStorage(dataset, type.get(), space.get(), &filters_, facts);
    describeScales(dataset, facts);
  }

  void describeAttribute(hid_t attribute, QV_NodeFacts* facts) {
    qv::Handle type = qv::typeHandle(H5Aget_type(attribute));
    qv::Handle space = qv::spaceHandle(H5Aget_space(attribute));
    if (!type || !space) return;
    qv::describeValueShape(type.get(), space.get(), facts, &types_);
    qv::readShortValue(attribute, type.get(), facts);
  }

  // The name the object of that identity was first listed by, or nullptr
  // when name is the first. The names kept are the list's nodes' own,
  // which live as long as the list, past the scan.
  const char* firstNameOf(const qv::ObjectId& id, const char* name) {
    if (id == qv::ObjectId()) return nullptr;  // HDF5 could not tell
    auto found = firstNames_.emplace(id, name);
    return found.second ? nullptr : found.first->second;
  }

  // The names of the dimension scales attached to the open dataset.
  void describeScales(hid_t dataset, QV_NodeFacts* facts) {
    long length = dimensionScaleNames(dataset, ".", nullptr, 0);
    if (length <= 0) return;
    scaleNames_.assign(static_cast<std::size_t>(length), '\0');
    if (dimensionScaleNames(dataset, ".", &scaleNames_[0], scaleNames_.size()) != length) return;
    facts->scaleNames = scaleNames_.c_str();
  }

  void tell(const QV_Node* node, const QV_NodeFacts& facts) {
    if (visit_ != nullptr) visit_(node, &facts, data_);
  }

  struct IdHash {
    std::size_t operator()(const qv::ObjectId& id) const {
      return std::hash<unsigned long>()(id.objno[0] ^ (id.objno[1] << 1) ^ (id.fileno << 7));
    }
  };

  QV_FactsVisitor visit_;
  QV_LinkVisitor links_;
  void* data_;
  qv::ObjectId lastId_;
  std::unordered_map<qv::ObjectId, const char*, IdHash> firstNames_;
  qv::ReusedFacts facts_;  // the facts of the node being told
  qv::FilterAnswers filters_;
  qv::TypeAnswers types_;
  std::string scaleNames_;
  qv::Handle owner_;
  hid_t ownerLocation_ = H5I_INVALID_HID;
  char ownerName_[QV_NAME_LENGTH] = "";
};

}  // namespace qv

#endif

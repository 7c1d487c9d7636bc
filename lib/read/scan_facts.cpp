// The listing scan: the structure scan, with the facts of every dataset and
// attribute read while the scan has the object's file open.
#include <cstring>
#include <utility>

#include "access/handle.h"
#include "read/node_facts.h"
#include "read/read.h"
#include "read/scan_watcher.h"

namespace {

class FactsWatcher final : public qv::ScanWatcher {
 public:
  FactsWatcher(QV_FactsVisitor visit, void* data) : visit_(visit), data_(data) {}

  // Closes what the watcher still holds.
  void finish() { owner_.reset(); }

  void appendedObject(const QV_Node* node, hid_t location, const char* name) override {
    QV_NodeFacts facts;
    clear(&facts);
    owner_.reset();
    if (node->kind == DATASET_NODE) {
      qv::QuietProbe quiet;  // an object HDF5 cannot describe is listed without facts
      qv::Handle dataset = qv::datasetHandle(H5Dopen2(location, name, H5P_DEFAULT));
      if (dataset) describeDataset(dataset.get(), &facts);
      keepOwner(std::move(dataset), location, name);
    }
    tell(node, facts);
  }

  void appendedAttribute(const QV_Node* node, hid_t ownerLocation, const char* ownerName,
                         const char* attributeName) override {
    QV_NodeFacts facts;
    clear(&facts);
    {
      qv::QuietProbe quiet;
      qv::Handle attribute = qv::attributeHandle(
          isOwner(ownerLocation, ownerName)
              ? H5Aopen(owner_.get(), attributeName, H5P_DEFAULT)
              : H5Aopen_by_name(ownerLocation, ownerName, attributeName, H5P_DEFAULT,
                                H5P_DEFAULT));
      if (attribute) describeAttribute(attribute.get(), &facts);
    }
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

  static void clear(QV_NodeFacts* facts) { std::memset(facts, 0, sizeof *facts); }

  void describeDataset(hid_t dataset, QV_NodeFacts* facts) {
    qv::Handle type = qv::typeHandle(H5Dget_type(dataset));
    qv::Handle space = qv::spaceHandle(H5Dget_space(dataset));
    if (!type || !space) return;
    qv::describeValueShape(type.get(), space.get(), facts);
    qv::describeStorage(dataset, &filters_, facts);
  }

  static void describeAttribute(hid_t attribute, QV_NodeFacts* facts) {
    qv::Handle type = qv::typeHandle(H5Aget_type(attribute));
    qv::Handle space = qv::spaceHandle(H5Aget_space(attribute));
    if (!type || !space) return;
    qv::describeValueShape(type.get(), space.get(), facts);
    qv::readShortValue(attribute, type.get(), facts);
  }

  void tell(const QV_Node* node, const QV_NodeFacts& facts) {
    if (visit_ != nullptr) visit_(node, &facts, data_);
  }

  QV_FactsVisitor visit_;
  void* data_;
  qv::FilterAnswers filters_;
  qv::Handle owner_;
  hid_t ownerLocation_ = H5I_INVALID_HID;
  char ownerName_[QV_NAME_LENGTH] = "";
};

}  // namespace

void qv::watchFacts(QV_FactsVisitor visit, void* data,
                   const std::function<void(ScanWatcher*)>& scan) {
  FactsWatcher watcher(visit, data);
  scan(&watcher);
  watcher.finish();
}

extern "C" QV_NodeList* scanFileWithFacts(const char* fileName, QV_FactsVisitor visit,
                                          void* data) {
  QV_NodeList* list = nullptr;
  qv::watchFacts(visit, data, [&list, fileName](qv::ScanWatcher* watcher) {
    list = qv::scanWatched(fileName, ".", watcher);
  });
  return list;
}

// qvcore for C++17: owners over the C interface of qvcore.h, so that every
// list, node, description and definition tree is released on every path,
// and failures arrive as exceptions that say what failed on which file or
// node. Header-only; it does nothing the C interface cannot do.
//
//   qv::NodeList list = qv::scan("file.h5");
//   qv::fetch(list, "/data");
//   qv::Values<float> data = qv::values<float>(list, "/data");
//
// Like the C library, this is not thread-safe: one thread at a time calls it.
#ifndef QVCORE_HPP
#define QVCORE_HPP

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qvcore.h"

namespace qv {

// What failed, and on which file or node.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

inline std::string quoted(const char* text) { return std::string("'") + text + "'"; }

// Owns one pointer of the C interface and releases it with Release.
template <class T, void (*Release)(T*)>
class Owner {
 public:
  Owner() noexcept = default;
  explicit Owner(T* pointer) noexcept : pointer_(pointer) {}
  Owner(Owner&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(std::exchange(other.pointer_, nullptr));
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }

  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  // Gives up ownership: the caller (or the record it hands it to) releases it.
  T* release() noexcept { return std::exchange(pointer_, nullptr); }
  void reset(T* pointer = nullptr) noexcept {
    T* old = std::exchange(pointer_, pointer);
    if (old != nullptr) Release(old);
  }

 private:
  T* pointer_ = nullptr;
};

inline void releaseTree(GroupDef_t* top) { destroyGroupDefTree(top); }

// The format name and native HDF5 type of the element types qvcore reads and
// writes.
template <class T>
struct Element;
#define QV_ELEMENT(type, name, native)          \
  template <>                                   \
  struct Element<type> {                        \
    static const char* format() { return name; } \
    static hid_t nativeType() { return native; } \
  };
QV_ELEMENT(char, "char", H5T_NATIVE_CHAR)
QV_ELEMENT(signed char, "schar", H5T_NATIVE_SCHAR)
QV_ELEMENT(unsigned char, "uchar", H5T_NATIVE_UCHAR)
QV_ELEMENT(short, "short", H5T_NATIVE_SHORT)
QV_ELEMENT(unsigned short, "ushort", H5T_NATIVE_USHORT)
QV_ELEMENT(int, "int", H5T_NATIVE_INT)
QV_ELEMENT(unsigned int, "uint", H5T_NATIVE_UINT)
QV_ELEMENT(long, "long", H5T_NATIVE_LONG)
QV_ELEMENT(unsigned long, "ulong", H5T_NATIVE_ULONG)
QV_ELEMENT(long long, "llong", H5T_NATIVE_LLONG)
QV_ELEMENT(unsigned long long, "ullong", H5T_NATIVE_ULLONG)
QV_ELEMENT(float, "float", H5T_NATIVE_FLOAT)
QV_ELEMENT(double, "double", H5T_NATIVE_DOUBLE)
QV_ELEMENT(long double, "ldouble", H5T_NATIVE_LDOUBLE)
#undef QV_ELEMENT

// Elements the extents hold: 1 for rank 0, else their product; false when
// the product overflows.
inline bool elementCount(const std::vector<hsize_t>& extents, std::size_t* count) {
  std::size_t product = 1;
  for (hsize_t extent : extents) {
    if (extent != 0 && product > static_cast<std::size_t>(-1) / extent) return false;
    product *= static_cast<std::size_t>(extent);
  }
  *count = product;
  return true;
}

}  // namespace detail

// A node not yet in a list (from createNode and its kin, or copyNode).
using Node = detail::Owner<QV_Node, destroyNode>;
// A compound type description (createCompoundTypeDescription, describeCompoundType).
using Description = detail::Owner<CompoundTypeDescription, destroyCompoundTypeDescription>;
// A definition tree, owned through its top group (createGroupDef without a parent).
using DefinitionTree = detail::Owner<GroupDef_t, detail::releaseTree>;

// A node list and everything it owns. Move-only; walks its nodes in order:
// for (const QV_Node& node : list).
class NodeList {
 public:
  class Iterator {
   public:
    explicit Iterator(QV_Node* const* slot) noexcept : slot_(slot) {}
    QV_Node& operator*() const noexcept { return **slot_; }
    QV_Node* operator->() const noexcept { return *slot_; }
    Iterator& operator++() noexcept {
      ++slot_;
      return *this;
    }
    bool operator==(const Iterator& other) const noexcept { return slot_ == other.slot_; }
    bool operator!=(const Iterator& other) const noexcept { return slot_ != other.slot_; }

   private:
    QV_Node* const* slot_;
  };

  // Takes over a list of the C interface (scanFile, createNodeList).
  explicit NodeList(QV_NodeList* list) noexcept : list_(list) {}
  // A new, empty list.
  static NodeList create() {
    QV_NodeList* list = createNodeList();
    if (list == nullptr) throw Error("qvcore: cannot create a node list");
    return NodeList(list);
  }

  QV_NodeList* get() const noexcept { return list_.get(); }
  QV_NodeList* release() noexcept { return list_.release(); }
  std::size_t size() const noexcept {
    return list_ ? static_cast<std::size_t>(list_->nodeCount) : 0;
  }
  // The node of that exact name, or null.
  QV_Node* find(const std::string& name) const noexcept {
    return list_ ? findNode(list_.get(), name.c_str()) : nullptr;
  }
  // The file the list was read from or is to be written to.
  std::string fileName() const { return list_ ? list_->filename : ""; }
  Iterator begin() const noexcept { return Iterator(list_ ? list_->nodes : nullptr); }
  Iterator end() const noexcept {
    return Iterator(list_ ? list_->nodes + list_->nodeCount : nullptr);
  }

  // Appends the node; the list owns it from then on. Error (and the node
  // released) when the list refuses it: a duplicate name or a missing parent.
  void append(Node node) {
    if (!list_ || !appendNode(list_.get(), node.get())) {
      throw Error("qvcore: cannot add node " + detail::quoted(node ? node->name : "") +
                  " to the list (a node of that name, or no parent)");
    }
    node.release();
  }

 private:
  detail::Owner<QV_NodeList, destroyNodeList> list_;
};

// Reads the structure of the file (names and kinds, no values).
inline NodeList scan(const std::string& path) {
  QV_NodeList* list = scanFile(path.c_str());
  if (list == nullptr) throw Error("qvcore: cannot scan " + detail::quoted(path.c_str()));
  return NodeList(list);
}

namespace detail {

// The node a field name asks for in the list, as fetch and values take
// names: the node of that name, "<owner>#<attribute>" for an attribute
// whose full name is also a group's, dataset's or type's, and
// "<name>#dataset" (#group, #type) for that object. Error when the name
// means two things or names no node.
inline QV_Node* fieldNode(const NodeList& list, const std::string& name) {
  char objectName[2 * QV_NAME_LENGTH];
  char attributeName[2 * QV_NAME_LENGTH];
  const NodeKind other =
      fieldNameClash(list.get(), name.c_str(), objectName, attributeName, sizeof objectName);
  if (other != UNDEFINED_NODE) {
    const std::string attribute = attributeName;
    const std::string owner = attribute.substr(0, attribute.rfind('#'));
    const char* kind = other == GROUP_NODE ? "group" : other == DATASET_NODE ? "dataset" : "type";
    throw Error("qvcore: " + quoted(name.c_str()) + " in " + quoted(list.fileName().c_str()) +
                " is both an attribute of " + quoted(owner.c_str()) + " and a " + kind + "; " +
                quoted(objectName) + " names the " + kind + " and " + quoted(attributeName) +
                " the attribute");
  }
  QV_Node* node = list.get() != nullptr ? findFieldNode(list.get(), name.c_str()) : nullptr;
  if (node == nullptr) {
    throw Error("qvcore: no node " + quoted(name.c_str()) + " in " +
                quoted(list.fileName().c_str()));
  }
  return node;
}

}  // namespace detail

// Marks the node that name asks for (detail::fieldNode says how names are
// spelt) and fetches its value (with every other node still marked) from
// the list's file.
inline void fetch(NodeList& list, const std::string& name) {
  detail::fieldNode(list, name);
  if (!markNodeForFetch(list.get(), name.c_str())) {
    throw Error("qvcore: no node " + detail::quoted(name.c_str()) + " in " +
                detail::quoted(list.fileName().c_str()));
  }
  if (!fetchMarkedNodeData(list.get())) {
    throw Error("qvcore: cannot fetch " + detail::quoted(name.c_str()) + " from " +
                detail::quoted(list.fileName().c_str()));
  }
}

// A view of a node's values; valid while the list holds the node and its
// value is not replaced.
template <class T>
class Values {
 public:
  Values(const T* data, std::size_t size, int rank, const hsize_t* extents) noexcept
      : data_(data), size_(size), rank_(rank) {
    for (int i = 0; i < rank && i < QV_MAX_RANK; ++i) extents_[i] = extents[i];
  }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  // 0 for a scalar; the extents, slowest-varying first.
  int rank() const noexcept { return rank_; }
  hsize_t extent(int i) const noexcept { return extents_[i]; }
  std::vector<hsize_t> extents() const { return {extents_.begin(), extents_.begin() + rank_}; }

 private:
  const T* data_;
  std::size_t size_;
  int rank_;
  std::array<hsize_t, QV_MAX_RANK> extents_{};
};

// The fetched values of the dataset or attribute that name asks for (as
// fetch takes it), whose native element type must be exactly T's.
template <class T>
Values<T> values(const NodeList& list, const std::string& name) {
  const QV_Node* node = detail::fieldNode(list, name);
  std::string where = detail::quoted(name.c_str()) + " of " + detail::quoted(list.fileName().c_str());
  if (node->kind != DATASET_NODE && node->kind != ATTRIBUTE_NODE) {
    throw Error("qvcore: node " + where + " is not a dataset or attribute");
  }
  if (node->data == nullptr || node->typeId < 0) {
    throw Error("qvcore: node " + where + " has not been fetched");
  }
  if (H5Tequal(node->typeId, detail::Element<T>::nativeType()) <= 0) {
    throw Error("qvcore: node " + where + " holds " + node->format + " values, not " +
                detail::Element<T>::format());
  }
  std::size_t count = 1;
  for (int i = 0; i < node->ndims; ++i) count *= static_cast<std::size_t>(node->dims[i]);
  return Values<T>(static_cast<const T*>(node->data), count, node->ndims, node->dims);
}

// ---- Slabs -----------------------------------------------------------------

namespace detail {
// Closes one HDF5 handle of this header's own when the scope ends.
struct Closing {
  hid_t id;
  herr_t (*close)(hid_t);
  ~Closing() {
    if (id >= 0) close(id);
  }
};
}  // namespace detail

// The slab of the dataset of that name in the file at path: count[d] values
// from start[d] along each dimension (one entry a dimension; none for a
// scalar), row-major. The dataset's native element type must be exactly
// T's.
template <class T>
std::vector<T> readSlab(const std::string& path, const std::string& name,
                        const std::vector<hsize_t>& start, const std::vector<hsize_t>& count) {
  const std::string where = detail::quoted(name.c_str()) + " of " + detail::quoted(path.c_str());
  std::size_t size = 0;
  if (start.size() != count.size() || !detail::elementCount(count, &size) ||
      size > static_cast<std::size_t>(-1) / sizeof(T)) {
    throw Error("qvcore: the slab of " + where + " has no size");
  }
  detail::Closing file{openDataFile(path.c_str(), "r"), H5Fclose};
  if (file.id < 0) throw Error("qvcore: cannot open " + detail::quoted(path.c_str()));
  detail::Closing dataset{H5Dopen2(file.id, name.c_str(), H5P_DEFAULT), H5Dclose};
  detail::Closing stored{dataset.id >= 0 ? H5Dget_type(dataset.id) : -1, H5Tclose};
  detail::Closing native{stored.id >= 0 ? makeNativeType(stored.id) : -1, H5Tclose};
  if (native.id < 0) throw Error("qvcore: cannot read the type of " + where);
  if (H5Tequal(native.id, detail::Element<T>::nativeType()) <= 0) {
    throw Error("qvcore: dataset " + where + " does not hold " + detail::Element<T>::format() +
                " values");
  }
  std::vector<T> values(size);
  if (!readDatasetSlab(file.id, name.c_str(), static_cast<int>(count.size()), start.data(),
                       count.data(), values.data(), size * sizeof(T))) {
    throw Error("qvcore: cannot read the slab of " + where);
  }
  return values;
}

// Writes values, row-major, to the slab of the open dataset (a handle the
// caller owns, from writeDataset created without values) of count[d] values
// from start[d] along each dimension.
template <class T>
void writeSlab(hid_t dataset, const std::vector<hsize_t>& start, const std::vector<hsize_t>& count,
               const std::vector<T>& values) {
  std::size_t size = 0;
  if (start.size() != count.size() || !detail::elementCount(count, &size) ||
      size != values.size()) {
    throw Error("qvcore: the slab's values do not match its extents");
  }
  if (writeDatasetSlab(dataset, detail::Element<T>::nativeType(), static_cast<int>(count.size()),
                       start.data(), count.data(), values.data()) < 0) {
    throw Error("qvcore: cannot write the slab");
  }
}

// Writes all values of the open dataset (a handle the caller owns, from
// writeDataset created without values) piece by piece, as
// streamSlabsToDataset does: fill(values, count) puts the next count
// values, row-major, at values and returns true, or false to end the
// stream. It runs on a thread of its own, one piece at a time and in order,
// and must neither throw nor call HDF5. A dataset in the writer's own
// deflated chunks gets each piece compressed as it comes. budget 0: the
// default budget.
template <class T, class Fill>
void streamSlabs(hid_t dataset, Fill fill, std::size_t budget = 0) {
  QV_SlabFill call = [](void* data, size_t bytes, void* context) -> int {
    return (*static_cast<Fill*>(context))(static_cast<T*>(data), bytes / sizeof(T)) ? 1 : 0;
  };
  if (streamSlabsToDataset(dataset, detail::Element<T>::nativeType(), budget, call, &fill) < 0) {
    throw Error("qvcore: cannot write the dataset's values");
  }
}

// ---- Building a list -------------------------------------------------------

// A group node.
inline Node group(const std::string& name) {
  Node node(createGroupNode(name.c_str()));
  if (!node) throw Error("qvcore: cannot create group node " + detail::quoted(name.c_str()));
  return node;
}

namespace detail {

inline Node valueNode(QV_Node* (*create)(const char*), const std::string& name) {
  Node node(create(name.c_str()));
  if (!node) throw Error("qvcore: cannot create node " + quoted(name.c_str()));
  return node;
}

// Gives the node count values of T with the extents (a scalar for none).
template <class T>
Node withValues(Node node, const T* data, std::size_t count, const std::vector<hsize_t>& extents) {
  std::size_t expected = 0;
  std::string name = quoted(node->name);
  if (extents.size() > QV_MAX_RANK || !elementCount(extents, &expected) || expected != count) {
    throw Error("qvcore: the values of node " + name + " do not match its extents");
  }
  int set = extents.empty()
                ? setNodeScalarValue(node.get(), sizeof(T), data, Element<T>::format(), -1)
                : setNodeArrayValue(node.get(), sizeof(T), static_cast<int>(extents.size()),
                                    extents.data(), data, Element<T>::format(), -1);
  if (!set) throw Error("qvcore: cannot set the value of node " + name);
  return node;
}

using Create = QV_Node* (*)(const char*);

template <class T>
Node fromVector(Create create, const std::string& name, const std::vector<T>& values,
                const std::vector<hsize_t>& extents) {
  return withValues(valueNode(create, name), values.data(), values.size(), extents);
}

template <class T>
Node fromPointer(Create create, const std::string& name, const T* values,
                 const std::vector<hsize_t>& extents) {
  std::size_t count = 0;
  if (!elementCount(extents, &count)) count = 0;
  return withValues(valueNode(create, name), values, count, extents);
}

}  // namespace detail

// A dataset node holding a copy of values, laid out with the extents
// (slowest-varying first; none for a scalar), whose product must be the
// number of values.
template <class T>
Node dataset(const std::string& name, const std::vector<T>& values,
             const std::vector<hsize_t>& extents) {
  return detail::fromVector(createDatasetNode, name, values, extents);
}
// The same from a pointer to as many values as the extents hold.
template <class T>
Node dataset(const std::string& name, const T* values, const std::vector<hsize_t>& extents) {
  return detail::fromPointer(createDatasetNode, name, values, extents);
}
// An attribute node (named after its owner, "/" and its own name), likewise.
template <class T>
Node attribute(const std::string& name, const std::vector<T>& values,
               const std::vector<hsize_t>& extents) {
  return detail::fromVector(createAttributeNode, name, values, extents);
}
template <class T>
Node attribute(const std::string& name, const T* values, const std::vector<hsize_t>& extents) {
  return detail::fromPointer(createAttributeNode, name, values, extents);
}
// A scalar string attribute (stored with its terminating zero byte).
inline Node attribute(const std::string& name, const std::string& text) {
  Node node = detail::valueNode(createAttributeNode, name);
  if (!setNodeScalarValue(node.get(), text.size() + 1, text.c_str(), "string", -1)) {
    throw Error("qvcore: cannot set the value of node " + detail::quoted(name.c_str()));
  }
  return node;
}

// Writes the list as a new file at path (an existing file is replaced),
// datasets compressed at level 1 to 9 or, at 0, contiguous. The handles the
// writer leaves in the nodes are closed again, so the file is complete when
// this returns. Error when any of it fails; its text says on a second line
// why the system refused, where it did (a full disk, for one).
inline void write(NodeList& list, const std::string& path, int level) {
  QV_NodeList* raw = list.get();
  if (raw == nullptr || path.size() >= sizeof raw->filename) {
    throw Error("qvcore: cannot write " + detail::quoted(path.c_str()) +
                " (no list, or a name over 255 characters)");
  }
  std::memcpy(raw->filename, path.c_str(), path.size() + 1);
  bool written = writeNodeListToFile(raw, level) != 0;
  int reason = written ? 0 : errno;
  // The last of these closes the file, which writes its end.
  auto closed = [&](herr_t status) {
    if (status >= 0) return;
    if (written) reason = errno;
    written = false;
  };
  for (QV_Node& node : list) {
    if (node.hdfId < 0) continue;
    errno = 0;
    if (H5Iis_valid(node.hdfId) <= 0) {
      node.hdfId = -1;  // closed already: a handle two nodes shared
    } else if (node.kind == GROUP_NODE) {
      closed(closeGroup(std::exchange(node.hdfId, -1)));
    } else if (node.kind == DATASET_NODE) {
      closed(closeDataset(std::exchange(node.hdfId, -1)));
    } else if (node.kind == DATATYPE_NODE) {
      // Nodes of the committed type hold the same handle as their type.
      for (QV_Node& user : list) {
        if (user.typeId == node.hdfId) user.typeId = -1;
      }
      closed(closeType(std::exchange(node.hdfId, -1)));
    }
  }
  if (!written) {
    std::string message = "qvcore: cannot write " + detail::quoted(path.c_str());
    if (reason != 0) message += std::string("\n") + std::strerror(reason);
    throw Error(message);
  }
}

}  // namespace qv

#endif

// The names a field is asked for by. A full name that the file gives to an
// attribute and to a group, dataset or type at once (an attribute "time" of
// the root beside a dataset "/time", as netCDF files have them) means two
// things: it is refused, and each half is asked for by a name that spells
// it out, "<owner>#<attribute>" for the attribute ("/#time" for the root's)
// and "<name>#dataset", "#group" or "#type" for the other; the attributes
// of such a dataset keep their plain names.
#include <cstdio>
#include <cstring>
#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "nodes/node_index.h"
#include "read/field_names.h"
#include "read/left_out.h"
#include "read/read.h"

namespace {

const char* kindSuffix(NodeKind kind) {
  switch (kind) {
    case GROUP_NODE:
      return "group";
    case DATASET_NODE:
      return "dataset";
    case DATATYPE_NODE:
      return "type";
    default:
      return "attribute";
  }
}

const char* kindArticle(NodeKind kind) {
  switch (kind) {
    case ATTRIBUTE_NODE:
      return "an attribute";
    case GROUP_NODE:
      return "a group";
    case DATASET_NODE:
      return "a dataset";
    default:
      return "a type";
  }
}

// "/" for a child of the root, else the text before the last "/".
std::string ownerOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : name.substr(0, slash);
}

std::string attributeSpelling(const std::string& name) {
  return ownerOf(name) + "#" + name.substr(name.rfind('/') + 1);
}

// The node of the attribute that "<owner>#<attribute>" spells, or nullptr.
QV_Node* spelledAttribute(QV_NodeList* list, const std::string& spelled) {
  std::size_t mark = spelled.rfind('#');
  if (mark == std::string::npos || mark == 0 || spelled[0] != '/') return nullptr;
  std::string owner = spelled.substr(0, mark);
  std::string full = (owner == "/" ? "" : owner) + "/" + spelled.substr(mark + 1);
  int position = qv::indexOfName(list, full.c_str());
  if (position < 0 || list->nodes[position]->kind != ATTRIBUTE_NODE) return nullptr;
  return list->nodes[position];
}

// The node of the left-out object that "<name>#<kind>" spells, or nullptr.
QV_Node* spelledObject(QV_NodeList* list, const std::string& spelled) {
  std::size_t mark = spelled.rfind('#');
  if (mark == std::string::npos) return nullptr;
  const QV_LeftOut* object = qv::sharedNameOf(list, spelled.substr(0, mark).c_str());
  if (object == nullptr || spelled.compare(mark + 1, std::string::npos,
                                           kindSuffix(object->kind)) != 0) {
    return nullptr;
  }
  return qv::leftOutNode(list, *object);
}

// The node of an attribute of a left-out dataset (its name means two
// things, and the scan listed nothing below it), or nullptr.
QV_Node* attributeOfLeftOut(QV_NodeList* list, const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == 0 || slash == std::string::npos) return nullptr;
  const QV_LeftOut* owner = qv::sharedNameOf(list, name.substr(0, slash).c_str());
  if (owner == nullptr || owner->kind != DATASET_NODE) return nullptr;
  // Only an attribute the dataset has: a fetch that fails to open one
  // would leave HDF5's reports switched on.
  qv::QuietProbe quiet;
  qv::Handle file = qv::fileHandle(openDataFile(list->filename, "r"));
  if (!file || H5Aexists_by_name(file.get(), owner->name, name.c_str() + slash + 1,
                                 H5P_DEFAULT) <= 0) {
    return nullptr;
  }
  return qv::leftOutNode(list, QV_LeftOut{name.c_str(), ATTRIBUTE_NODE, QV_LEFT_OUT_SHARED_NAME,
                                          UNDEFINED_NODE});
}

}  // namespace

namespace qv {

QV_Node* findFieldNodeQuietly(QV_NodeList* list, const char* name) {
  if (list == nullptr || name == nullptr ||
      fieldNameClash(list, name, nullptr, nullptr, 0) != UNDEFINED_NODE) {
    return nullptr;
  }
  int position = indexOfName(list, name);
  if (position >= 0) return list->nodes[position];
  const std::string spelled = name;
  if (QV_Node* object = spelledObject(list, spelled)) return object;
  if (QV_Node* attribute = spelledAttribute(list, spelled)) return attribute;
  return attributeOfLeftOut(list, spelled);
}

}  // namespace qv

extern "C" {

NodeKind fieldNameClash(const QV_NodeList* list, const char* name, char* objectName,
                   char* attributeName, size_t room) {
  const QV_LeftOut* object = name != nullptr ? qv::sharedNameOf(list, name) : nullptr;
  if (object == nullptr) return UNDEFINED_NODE;
  const std::string whole = name;
  const NodeKind other = object->kind == ATTRIBUTE_NODE ? object->listedKind : object->kind;
  const std::string objectSpelling = whole + "#" + kindSuffix(other);
  const std::string attribute = attributeSpelling(whole);
  if (objectName != nullptr && room > 0) {
    std::snprintf(objectName, room, "%s", objectSpelling.c_str());
  }
  if (attributeName != nullptr && room > 0) {
    std::snprintf(attributeName, room, "%s", attribute.c_str());
  }
  return other;
}

QV_Node* findFieldNode(QV_NodeList* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  const NodeKind other = fieldNameClash(list, name, nullptr, nullptr, 0);
  if (other != UNDEFINED_NODE) {
    const std::string whole = name;
    qv::verboseMessage("'%s' is both an attribute of '%s' and %s; '%s#%s' names the %s and '%s' "
                       "the attribute\n",
                       name, ownerOf(whole).c_str(), kindArticle(other), name, kindSuffix(other),
                       kindSuffix(other), attributeSpelling(whole).c_str());
    return nullptr;
  }
  QV_Node* node = qv::findFieldNodeQuietly(list, name);
  if (node == nullptr) qv::verboseMessage("Could not locate node '%s'\n", name);
  return node;
}

}  // extern "C"

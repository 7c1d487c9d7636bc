// The objects of a file as the HTML report shows them: each node's facts
// kept past the scan's visit, the links, and the tree they make.
#ifndef QV_TOOLS_QVSHOW_REPORT_OBJECTS_H
#define QV_TOOLS_QVSHOW_REPORT_OBJECTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "read/read.h"

namespace qvshow {

struct ReportFilter {
  int id = 0;
  std::string name;  // "" where the id has no registered name
  bool readable = true;
  std::vector<unsigned> values;  // its parameters (cd_values)
};

struct ReportObject {
  std::string name;  // the full name, as the file holds it
  NodeKind kind = UNDEFINED_NODE;
  bool link = false;       // a soft or external link (kind then undefined)
  std::string linkTarget;  // "soft <path>" or "external <file>:<path>"
  bool described = false;  // the facts below were read
  std::string format;      // "" where the type has none
  std::string typeText;    // describeDatatype's short form, "" when unreadable
  int typeClass = -1;
  bool empty = false;
  std::vector<hsize_t> dims;  // none for a scalar
  std::vector<hsize_t> maxDims;
  std::size_t elementSize = 0;
  hsize_t valueBytes = 0;  // as stored (storedValueBytes), HSIZE_UNDEF when too many
  int layout = QV_LAYOUT_NONE;
  std::vector<hsize_t> chunks;
  std::vector<ReportFilter> filters;
  hsize_t storedBytes = 0;
  int valueKind = QV_VALUE_NONE;
  std::string value;
  bool valueWhole = true;
  // An attribute of several numbers: the first of them as text ("1, 2, 3"),
  // "" when not read.
  std::string values;
  std::string attributeName;
  int fill = QV_FILL_UNDEFINED;
  std::string fillValue;
  std::string aliasOf;
  haddr_t headerAddress = 0;  // groups, datasets and named datatypes
  std::string scaleNames;  // a line a dimension, names tab-separated
  // The tree: indices into the objects of what lies directly below a group
  // (or the root), and of an object's attributes.
  std::vector<std::size_t> members;
  std::vector<std::size_t> attributes;

  bool isNumeric() const;
  // The number of chunks the extents take (0 unless chunked).
  hsize_t chunkCount() const;
  // The bytes of one chunk's values.
  hsize_t chunkBytes() const;
  bool hasUndecodableFilter() const;
};

struct ReportObjects {
  std::vector<ReportObject> objects;
  ReportObject root;  // the root group: its attributes and members
};

// The visitors that fill objects (data: ReportObjects*) during a scan with
// scanFileWithLinks.
void keepObject(const QV_Node* node, const QV_NodeFacts* facts, void* data);
void keepLink(const char* name, const QV_LinkFact* link, void* data);

// Ties each object to the group or owner it lies in, once the scan is
// done.
void buildTree(ReportObjects* report);

}  // namespace qvshow

#endif

// How a field's stored numbers read as quantities, by the CF conventions:
// value x scale_factor + add_offset, in its units.
#ifndef QV_TOOLS_QVLOOK_CF_PACKING_H
#define QV_TOOLS_QVLOOK_CF_PACKING_H

#include <string>

#include "nodes/nodes.h"
#include "qvlook/element_type.h"

namespace qvlook {

struct Packing {
  bool scaled = false;  // the field has scale_factor or add_offset
  double scale = 1;
  double offset = 0;
  std::string units;    // "" when the field has none
};

// The field's scale_factor and add_offset (numeric scalars) and units (a
// string), fetched here; an attribute that is missing or of another form is
// as if absent.
Packing packingFromAttributes(QV_NodeList* list, const QV_Node& field);

// How the summary gives a stored value of type: as stored (numberText), or
// unpacked (value x scale + offset, in double, printed by "%.7g"), followed
// by a blank and the units when there are units.
std::string quantityText(const Packing& packing, ElementType type, long double value);

}  // namespace qvlook

#endif

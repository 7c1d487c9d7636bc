/*
 * Reads how a dataset's stored numbers are packed and writes such numbers as text for people.
 * packingFromAttributes collects scale, offset and units from the field's attributes, and
 * quantityText applies them to one value.
 */
#include "picture/picture.h"

#include <cstdio>

#include "picture/field_attributes.h"

namespace qv::picture {

namespace {

// The number of the field's attribute called name, into *value.
bool takeNumber(QV_NodeList* list, const QV_Node& field, const char* name, double* value) {
  const QV_Node* attribute = fetchedAttribute(list, field, name);
  ElementType type;
  long double number = 0;
  // On failure *value is untouched, so the caller's default stays.
  if (attribute == nullptr || !oneNumber(*attribute, &type, &number)) return false;
  *value = static_cast<double>(number);
  return true;
}

}  // namespace

Packing packingFromAttributes(QV_NodeList* list, const QV_Node& field) {
  Packing packing;
  if (field.kind != DATASET_NODE) return packing;
  bool scaled = takeNumber(list, field, "scale_factor", &packing.scale);
  // Read in its own statement, since || would skip it once scale_factor was found. Either
  // attribute alone turns unpacking on.
  bool offset = takeNumber(list, field, "add_offset", &packing.offset);
  packing.scaled = scaled || offset;
  const QV_Node* units = fetchedAttribute(list, field, "units");
  if (units != nullptr && !oneText(*units, &packing.units)) packing.units.clear();
  return packing;
}

std::string quantityText(const Packing& packing, ElementType type, long double value) {
  std::string text;
  if (packing.scaled) {
    char unpacked[64];
    // Stored 1500 with scale 0.01 and offset 273.15 gives "288.15".
    std::snprintf(unpacked, sizeof unpacked, "%.7g",
                  static_cast<double>(value) * packing.scale + packing.offset);
    text = unpacked;
  } else {
    text = numberText(type, value);
  }
  return packing.units.empty() ? text : text + " " + packing.units;
}

}  // namespace qv::picture

// The attributes of the field being pictured that say how to read it.
#ifndef QV_PICTURE_FIELD_ATTRIBUTES_H
#define QV_PICTURE_FIELD_ATTRIBUTES_H

#include <string>

#include "nodes/nodes.h"
#include "picture/picture.h"

namespace qv::picture {

// The attribute called name of the field, fetched here, when list has one
// and it can be fetched (one that cannot is not tried again); else nullptr.
const QV_Node* fetchedAttribute(QV_NodeList* list, const QV_Node& field, const char* name);

// The value of a fetched numeric attribute of one element (of rank 0, or
// with every extent 1, as netCDF writes them) and its type. False for
// anything else.
bool oneNumber(const QV_Node& attribute, ElementType* type, long double* value);

// The text of a fetched string attribute of one element, up to its first
// zero byte. False for anything else.
bool oneText(const QV_Node& attribute, std::string* text);

}  // namespace qv::picture

#endif

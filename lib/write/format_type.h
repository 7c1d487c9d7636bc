/* Internal: the rule of the format-name writers. A type is made from the
   format name, handed to the plain writer and closed again. */
#ifndef QV_WRITE_FORMAT_TYPE_H
#define QV_WRITE_FORMAT_TYPE_H

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"

namespace qv {

/* Calls writer(type) with a new type for format and returns its result; -1
   without calling it when the format has no type. */
template <typename Result, typename Writer>
Result withFormatType(const char* format, Writer writer) {
  Handle type = typeHandle(formatToTypeId(format));
  if (!type) {
    verboseMessage("Failed to translate from format to HDF type\n");
    return -1;
  }
  return writer(type.get());
}

}  // namespace qv

#endif

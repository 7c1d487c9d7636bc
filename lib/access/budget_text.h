/* Internal: the text of a memory budget, as QV_MEMORY_BUDGET holds it. */
#ifndef QV_ACCESS_BUDGET_TEXT_H
#define QV_ACCESS_BUDGET_TEXT_H

#include <cstddef>

namespace qv {

/* Reads "N", "NK", "NM" or "NG" (bytes, KiB, MiB, GiB) into *bytes. False
   when text is none of those or the bytes do not fit a size_t. */
bool readBudgetText(const char* text, std::size_t* bytes);

}  // namespace qv

#endif

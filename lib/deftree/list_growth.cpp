/*
 * Enlarges the raw arrays behind the definition trees' counted lists. appendEntry calls
 * makeRoomForEntry, which checks the counts, returns at once while there is room, and otherwise
 * reallocates, blanks the new tail and only then stores the new pointer and capacity.
 */
#include "deftree/list_growth.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "access/messages.h"

namespace qv {

namespace {
constexpr int kFirstCapacity = 10;

bool isDamaged(const void* array, int count, int capacity) {
  // Counts that would put the next entry outside the array.
  return count < 0 || capacity < count || (capacity > 0 && array == nullptr);
}
}  // namespace

bool makeRoomForEntry(void** array, std::size_t entrySize, int count, int* capacity,
                      const void* blank, const ListMessages& messages) {
  if (isDamaged(*array, count, *capacity)) {
    alwaysMessage("%s", messages.damaged);
    return false;
  }
  if (*capacity > count) return true;

  const int oldCapacity = *capacity;
  const bool fits = oldCapacity <= INT_MAX / 2;
  // Doubled only once the double is known to fit in an int.
  int newCapacity = oldCapacity;
  if (fits) newCapacity = oldCapacity == 0 ? kFirstCapacity : oldCapacity * 2;
  // realloc on a null array allocates afresh. When it fails the old block stays valid, so the list
  // is unchanged.
  void* grown = fits ? std::realloc(*array, entrySize * static_cast<std::size_t>(newCapacity))
                     : nullptr;
  if (grown == nullptr) {
    if (messages.noMemory != nullptr) verboseMessage("%s", messages.noMemory);
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(grown);
  // Growing from 10 to 20 blanks entries 10 to 19; realloc has kept 0 to 9.
  for (int i = oldCapacity; i < newCapacity; ++i)
    std::memcpy(bytes + entrySize * static_cast<std::size_t>(i), blank, entrySize);
  *array = grown;
  *capacity = newCapacity;
  return true;
}

}  // namespace qv

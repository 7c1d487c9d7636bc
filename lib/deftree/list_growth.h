// Internal: the growth rule shared by every list of the definition trees
// (10 entries on first use, then doubling).
#ifndef QV_DEFTREE_LIST_GROWTH_H
#define QV_DEFTREE_LIST_GROWTH_H

#include <cstddef>

namespace qv {

// The two complaints of one list: noMemory is printed while verbose is 1
// (nullptr: none), damaged is printed always.
struct ListMessages {
  const char* noMemory;
  const char* damaged;
};

// Makes room for one entry after count in a raw array of entrySize-byte
// entries, enlarging it (new entries become copies of blank) when full.
// Returns false, with the list unchanged and its message printed, when the
// array cannot grow or the counts are damaged.
bool makeRoomForEntry(void** array, std::size_t entrySize, int count, int* capacity,
                      const void* blank, const ListMessages& messages);

// Appends one entry, a copy of blank, to a counted list of plain records or
// pointers. Returns the new entry (at the old count), or nullptr on failure.
template <typename Entry>
Entry* appendEntry(Entry*& array, int& count, int& capacity, const Entry& blank,
                   const ListMessages& messages) {
  void* raw = array;
  if (!makeRoomForEntry(&raw, sizeof(Entry), count, &capacity, &blank, messages)) return nullptr;
  array = static_cast<Entry*>(raw);
  Entry* entry = &array[count++];
  *entry = blank;
  return entry;
}

}  // namespace qv

#endif

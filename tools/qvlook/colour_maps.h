// The colour maps: 256 colours each, the first for the smallest value of a
// picture and the last for the largest.
#ifndef QV_TOOLS_QVLOOK_COLOUR_MAPS_H
#define QV_TOOLS_QVLOOK_COLOUR_MAPS_H

#include <cstdint>

namespace qvlook {

struct ColourMap {
  const char* name;
  const std::uint8_t (*colours)[3];  // 256 entries of red, green, blue
};

// The map of that name ("viridis" or "gray"), or nullptr.
const ColourMap* findColourMap(const char* name);

// The default map, viridis.
const ColourMap& defaultColourMap();

}  // namespace qvlook

#endif

// The report's picture of a field: the PNG as a data: image, its colour
// bar with the range and units, and qvlook's summary line.
#ifndef QV_TOOLS_QVSHOW_PICTURE_VIEW_H
#define QV_TOOLS_QVSHOW_PICTURE_VIEW_H

#include <string>

#include "picture/picture.h"

namespace qvshow {

// The HTML of the picture (nameHtml: the field's name, escaped), or of the
// line that says why there is none.
std::string pictureHtml(const qv::picture::PlanePicture& picture, const std::string& nameHtml);

// The listing's escapes of text from the file, for the summary line.
std::string listedText(const char* text);

// Why values could not be read, as the listing escapes it, for a line of
// the page: the reason's own line ending dropped.
std::string reasonHtml(std::string reason);

}  // namespace qvshow

#endif

/*
 * Builds the HTML for one picture of a plane, with the image embedded in the markup so the page
 * needs no second file. pictureHtml chooses between a one-line explanation, when no picture was
 * made, and a figure with image, optional colour bar and caption. Text from the picture goes
 * through appendHtml, and a reason first through the listing's escapes.
 */
#include "qvshow/picture_view.h"

#include <cstdio>

#include "picture/picture.h"
#include "leftout/listed_name.h"
#include "qvshow/html_text.h"
#include "read/text_escapes.h"

namespace qvshow {
namespace {

// Colours of the colour bar's gradient, from the map's first to its last.
constexpr int kBarStops = 9;

std::string colourBar(const qv::picture::ColourMap& map) {
  std::string style = "background:linear-gradient(to right";
  for (int i = 0; i < kBarStops; ++i) {
    // Spreads the stops evenly over indices 0 to 255: i = 1 gives 31, i = 4 gives 127 and i = 8
    // gives 255, so both ends of the map are shown.
    const std::uint8_t* colour = map.colours[i * 255 / (kBarStops - 1)];
    char stop[24];
    std::snprintf(stop, sizeof stop, ",#%02x%02x%02x", colour[0], colour[1], colour[2]);
    style += stop;
  }
  return "<span class=\"ramp\" style=\"" + style + ")\"></span>";
}

}  // namespace

std::string listedText(const char* text) { return qvtools::listedName(text); }

// Taken by value because the line endings are trimmed from the copy; an empty reason gives an
// empty string.
std::string reasonHtml(std::string reason) {
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  std::string html;
  appendHtml(&html, qvtools::listedName(reason.c_str()));
  return html;
}

std::string pictureHtml(const qv::picture::PlanePicture& picture, const std::string& nameHtml) {
  if (!picture.made) {
    return "<p class=\"view bad\">No picture: " + reasonHtml(picture.reason) + ".</p>\n";
  }
  std::string html = "<figure class=\"view\"><img width=\"" + std::to_string(picture.width) +
                     "\" height=\"" + std::to_string(picture.height) + "\" alt=\"";
  html += "the first plane of ";
  html += nameHtml;
  html += "\" src=\"data:image/png;base64,";
  qv::appendBase64(&html, picture.png.data(), picture.png.size());
  html += "\">";
  // Without a range there are no end labels to print, so the whole bar is left out and the caption
  // follows the image.
  if (picture.rangeFound) {
    html += "<div class=\"bar\"><span>";
    appendHtml(&html, picture.lowText);
    html += "</span>" + colourBar(qv::picture::defaultColourMap()) + "<span>";
    appendHtml(&html, picture.highText);
    html += "</span></div>";
  }
  html += "<figcaption>";
  appendHtml(&html, picture.summary);
  return html + "</figcaption></figure>\n";
}

}  // namespace qvshow

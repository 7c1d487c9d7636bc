// The report page's frame: its head, with the content policy that lets it
// load nothing and run nothing, and its end.
#include "qvshow/html_text.h"
#include "qvshow/report_page.h"

namespace qvshow {
namespace {

// Copied into the style element as it stands, so it must never contain a closing style tag. The
// class names are shared with the code that writes the markup: view, bar and ramp with the
// pictures, facts and list with the tables. Renaming one here means renaming it there.
const char kStyles[] =
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#1d2330;background:#fff}"
    "h1{font-size:1.4em;word-break:break-all}h2{font-size:1.15em;margin-top:1.4em}"
    "table{border-collapse:collapse;margin:.3em 0}"
    "th,td{text-align:left;vertical-align:top;padding:.15em .6em;border-bottom:1px solid #e3e6ec}"
    "table.facts th{color:#5b6475;font-weight:normal;white-space:nowrap}"
    "table.list th,table.attributes th{background:#f1f3f7}"
    "details.object{margin:.2em 0 .2em .2em}"
    "details.object>summary{cursor:pointer}"
    "div.body{margin-left:1.2em;padding-left:.6em;border-left:2px solid #e3e6ec}"
    ".kind{display:inline-block;min-width:5.5em;color:#5b6475;font-size:.9em}"
    ".name{font-family:ui-monospace,monospace;word-break:break-all}"
    ".brief{color:#5b6475;margin-left:.5em}.p{color:#5b6475}.bad{color:#b3261e}"
    ".row{display:flex;flex-wrap:wrap;gap:.4em 1.5em;align-items:flex-start}"
    ".view{margin:.4em 0;max-width:60em}.view img{image-rendering:pixelated;display:block}"
    "figure.view{margin:.4em 0}figcaption{font-size:.85em;color:#5b6475}"
    ".bar{display:flex;align-items:center;gap:.5em;font-size:.9em}"
    ".ramp{display:inline-block;width:10em;height:.8em;border:1px solid #c9ced8}"
    "svg.line{background:#f7f8fa;display:block}";

}  // namespace

void appendPageHead(std::string* out, const FileSummary& file) {
  // A policy in a meta element governs only what follows it, so it comes before the styles. The
  // data: source admits the embedded pictures, and inline styles are needed by the style element
  // and by the colour bar's gradient. The charset must still fall within the first 1024 bytes,
  // where browsers look for it.
  out->append("<!DOCTYPE html>\n<html lang=\"en\"><head>"
              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
              "img-src data:; style-src 'unsafe-inline'\">"
              "<meta charset=\"utf-8\"><title>");
  appendFileText(out, file.fileName);
  out->append(" &ndash; qvshow</title>\n<style>");
  out->append(kStyles);
  out->append("</style></head>\n<body>\n");
}

// Closes only what appendPageHead opened; each part in between closes its own section.
void appendPageEnd(std::string* out) { out->append("</body></html>\n"); }

}  // namespace qvshow

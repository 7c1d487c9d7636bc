#include "qvshow/value_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qvshow {
namespace {

constexpr int kLineHeight = 48;

template <typename T>
double read(const unsigned char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return static_cast<double>(value);
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

bool numberFormat(const std::string& format, std::size_t* size) {
  static const struct {
    const char* name;
    std::size_t size;
  } kFormats[] = {{"char", sizeof(char)},       {"schar", 1},
                  {"uchar", 1},                 {"short", sizeof(short)},
                  {"ushort", sizeof(short)},    {"int", sizeof(int)},
                  {"uint", sizeof(unsigned)},   {"long", sizeof(long)},
                  {"ulong", sizeof(long)},      {"llong", sizeof(long long)},
                  {"ullong", sizeof(long long)}, {"float", sizeof(float)},
                  {"double", sizeof(double)}};
  for (const auto& known : kFormats) {
    if (format == known.name) {
      *size = known.size;
      return true;
    }
  }
  return false;
}

double numberAt(const std::string& format, const unsigned char* data) {
  if (format == "char") return read<char>(data);
  if (format == "schar") return read<signed char>(data);
  if (format == "uchar") return read<unsigned char>(data);
  if (format == "short") return read<short>(data);
  if (format == "ushort") return read<unsigned short>(data);
  if (format == "int") return read<int>(data);
  if (format == "uint") return read<unsigned>(data);
  if (format == "long") return read<long>(data);
  if (format == "ulong") return read<unsigned long>(data);
  if (format == "llong") return read<long long>(data);
  if (format == "ullong") return read<unsigned long long>(data);
  if (format == "float") return read<float>(data);
  return read<double>(data);
}

ValueLine::ValueLine(std::uint64_t count, std::uint64_t width)
    : count_(count), columns_(count < width ? count : width) {
  low_.assign(columns_, std::numeric_limits<double>::infinity());
  high_.assign(columns_, -std::numeric_limits<double>::infinity());
}

void ValueLine::add(double value) {
  const std::uint64_t index = seen_++;
  if (columns_ == 0 || index >= count_ || !std::isfinite(value)) return;
  if (hasNoData_ && value == noData_) return;
  const std::uint64_t column = static_cast<std::uint64_t>(
      static_cast<long double>(index) * columns_ / count_);
  if (value < low_[column]) low_[column] = value;
  if (value > high_[column]) high_[column] = value;
}

std::string ValueLine::svg() const {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::uint64_t c = 0; c < columns_; ++c) {
    if (low_[c] < lo) lo = low_[c];
    if (high_[c] > hi) hi = high_[c];
  }
  if (!(lo <= hi)) return "<p class=\"view p\">No finite values to draw.</p>\n";
  const double span = hi > lo ? hi - lo : 1;
  auto y = [&](double v) { return coordinate(kLineHeight - 1 - (v - lo) / span * (kLineHeight - 2)); };
  auto x = [](std::uint64_t c) { return std::to_string(c); };
  const bool band = count_ > columns_;
  std::string upper, lower;
  for (std::uint64_t c = 0; c < columns_; ++c) {
    if (!(low_[c] <= high_[c])) continue;
    upper += (upper.empty() ? "" : " ") + x(c) + "," + y(high_[c]);
    if (band) lower = x(c) + "," + y(low_[c]) + (lower.empty() ? "" : " ") + lower;
  }
  std::string svg = "<div class=\"view\"><svg class=\"line\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(columns_ > 1 ? columns_ : 2) + "\" height=\"" +
                    std::to_string(kLineHeight) + "\" viewBox=\"0 0 " +
                    std::to_string(columns_ > 1 ? columns_ - 1 : 1) + " " +
                    std::to_string(kLineHeight) + "\" preserveAspectRatio=\"none\">";
  if (band) {
    svg += "<polygon fill=\"#3b6fb6\" stroke=\"#3b6fb6\" stroke-width=\"0.6\" points=\"" + upper +
           " " + lower + "\"/>";
  } else {
    svg += "<polyline fill=\"none\" stroke=\"#3b6fb6\" stroke-width=\"1\" points=\"" + upper +
           "\"/>";
  }
  svg += "</svg><div class=\"bar\">" + std::to_string(count_) + " values from " + number(lo) +
         " to " + number(hi) + (band ? ", each column the least and greatest of its values" : "") +
         "</div></div>\n";
  return svg;
}

}  // namespace qvshow

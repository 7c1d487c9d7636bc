// The report's line of a field of one dimension: an inline SVG drawing of
// its values, made as they stream past, each pixel column the least and
// the greatest of its values where there are more values than columns.
#ifndef QV_TOOLS_QVSHOW_VALUE_LINE_H
#define QV_TOOLS_QVSHOW_VALUE_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvshow {

// The values of a native number type, by its format name, as doubles.
// False for a format that is not a number.
bool numberFormat(const std::string& format, std::size_t* size);
double numberAt(const std::string& format, const unsigned char* data);

class ValueLine {
 public:
  // A line of count values drawn width pixels wide.
  ValueLine(std::uint64_t count, std::uint64_t width);
  // Takes the next value; NaN and the no-data value (when hasNoData) are
  // left out.
  void add(double value);
  void setNoData(double value) {
    noData_ = value;
    hasNoData_ = true;
  }
  // The SVG element: a polyline through the values (or the columns' least
  // and greatest as a band), with the range written beside it.
  std::string svg() const;

 private:
  std::uint64_t count_;
  std::uint64_t columns_;
  std::uint64_t seen_ = 0;
  std::vector<double> low_, high_;
  bool hasNoData_ = false;
  double noData_ = 0;
};

}  // namespace qvshow

#endif

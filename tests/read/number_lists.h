// Comma lists of numbers, as the fixture writers list starts and counts.
#ifndef QV_TESTS_READ_NUMBER_LISTS_H
#define QV_TESTS_READ_NUMBER_LISTS_H

#include <hdf5.h>

#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

inline std::vector<hsize_t> numbers(const std::string& list) {
  std::vector<hsize_t> values;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stoull(item));
  return values;
}

}  // namespace qvtest

#endif

// Fuzzes the field file pair's reading side: the info file reader on the
// input as a whole file, the checks qvpack makes of what it read, and the
// dimension list parse, both on the DIMS text the reader found and on the
// input taken as a dimension list of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fieldpair/fieldpair.h"
#include "fuzz_check.h"

namespace {

// Parses text and checks what a successful parse promises.
void parseAndCheck(const std::string& text) {
  fieldpair::Extents extents;
  if (!fieldpair::parseDimensions(text, &extents)) return;
  FUZZ_CHECK(extents.rank >= 1 && extents.rank <= QV_MAX_RANK);
  std::uint64_t count = 1;
  if (!extents.isScalar()) {
    for (int i = 0; i < extents.rank; ++i) count *= extents.dims[i];
  }
  FUZZ_CHECK(extents.elementCount == count);
  std::uint64_t length = 0;
  fieldpair::expectedDataLength(4, extents.elementCount, &length);
}

void readAndCheck(const std::uint8_t* data, std::size_t size) {
  // fmemopen wants a writable buffer and refuses a size of 0.
  std::vector<char> bytes(data, data + size);
  bytes.push_back('\0');
  fieldpair::File info(fmemopen(bytes.data(), size > 0 ? size : 1, "r"));
  if (!info) return;
  fieldpair::InfoValues values;
  if (!fieldpair::readInfo(info.get(), "fuzz.info", true, &values)) return;
  FUZZ_CHECK(values.kind.empty() || values.kind == "ATTRIBUTE" || values.kind == "DATASET");
  FUZZ_CHECK(values.fieldName.empty() || values.fieldName[0] == '/');
  FUZZ_CHECK(!values.elementSizeGiven || values.elementSize > 0);
  FUZZ_CHECK(values.fieldName.find('#') == std::string::npos);
  if (!fieldpair::checkInfoValues(values)) return;
  parseAndCheck(values.dimsText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readAndCheck(data, size);
  parseAndCheck(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

#include "read/source_names.h"

#include <cstring>

namespace qv {

namespace {

// A name read by one of HDF5's get-name calls, which give the length when
// asked without a buffer.
template <typename Get>
bool readName(Get get, std::string* name) {
  ssize_t length = get(nullptr, 0);
  if (length < 0) return false;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  if (get(&text[0], text.size()) < 0) return false;
  text.resize(static_cast<std::size_t>(length));
  *name = text;
  return true;
}

}  // namespace

// H5Pget_external cuts the name to the buffer without telling its length,
// so the buffer grows until the name ends inside it.
bool externalFileNameAt(hid_t dcpl, unsigned index, std::string* name) {
  for (std::size_t room = 256; room <= (std::size_t{1} << 24); room *= 2) {
    std::string text(room, '\0');
    off_t offset = 0;
    hsize_t size = 0;
    if (H5Pget_external(dcpl, index, room, &text[0], &offset, &size) < 0) return false;
    std::size_t length = std::strlen(text.c_str());
    if (length + 1 < room) {
      text.resize(length);
      *name = text;
      return true;
    }
  }
  return false;
}

bool fileNameOf(hid_t object, std::string* name) {
  return readName([object](char* buffer, std::size_t size) {
    return H5Fget_name(object, buffer, size);
  }, name);
}

bool virtualSourceNamesAt(hid_t dcpl, std::size_t index, std::string* file,
                          std::string* dataset) {
  return readName([dcpl, index](char* buffer, std::size_t size) {
           return H5Pget_virtual_filename(dcpl, index, buffer, size);
         }, file) &&
         readName([dcpl, index](char* buffer, std::size_t size) {
           return H5Pget_virtual_dsetname(dcpl, index, buffer, size);
         }, dataset);
}

bool expandSourceName(const std::string& pattern, unsigned long long block, std::string* name,
                      bool* numbered) {
  name->clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *name += pattern[i];
      continue;
    }
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (next == 'b') {
      *name += std::to_string(block);
      *numbered = true;
    } else if (next == '%') {
      *name += '%';
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

}  // namespace qv

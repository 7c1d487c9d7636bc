// Why a dataset cannot be read: a filter that neither the codec nor any
// HDF5 plugin on this system undoes, and where HDF5 looked for plugins.
#include "read/undecodable_filter.h"

#include <H5PLpublic.h>

#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "read/read.h"

namespace qv {

// Walks the filter pipeline in its stored order and stops at the first id that filterDecodable
// refuses. 0 means none was found, and also that the creation list could not be read: a negative
// filter count skips the loop.
int firstUndecodableFilter(hid_t dataset) {
  QuietProbe quiet;
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  if (!dcpl) return 0;
  int count = H5Pget_nfilters(dcpl.get());
  for (int i = 0; i < count; ++i) {
    unsigned flags = 0;
    std::size_t valueCount = 0;
    // Only the id is wanted, so no room is given for the filter's values or name.
    H5Z_filter_t id = H5Pget_filter2(dcpl.get(), static_cast<unsigned>(i), &flags, &valueCount,
                                     nullptr, 0, nullptr, nullptr);
    // A negative id is a failed query, not a filter, and is passed over.
    if (id >= 0 && !filterDecodable(id)) return id;
  }
  return 0;
}

namespace {

// The directories HDF5 searches for plugins, in its order, joined by ':'
// as HDF5_PLUGIN_PATH joins them.
std::string pluginDirectories() {
  std::string joined;
  unsigned count = 0;
  if (H5PLsize(&count) < 0) return joined;
  for (unsigned i = 0; i < count; ++i) {
    // Asked without a buffer, H5PLget gives the length without the ending null: "/a/b" gives 4, so
    // 5 bytes are made and the string is cut back to 4.
    ssize_t length = H5PLget(i, nullptr, 0);
    if (length <= 0) continue;
    std::string path(static_cast<std::size_t>(length) + 1, '\0');
    if (H5PLget(i, &path[0], path.size()) != length) continue;
    path.resize(static_cast<std::size_t>(length));
    if (!joined.empty()) joined += ':';
    joined += path;
  }
  return joined;
}

// The caller's print decides whether the text depends on verbose or is always shown; both take a
// printf-style format.
template <typename Print>
void describe(Print print, const char* name, int filterId) {
  const char* filter = filterName(filterId);
  if (filter != nullptr) {
    print("'%s' is compressed with filter %d (%s), which cannot be decoded here\n", name,
          filterId, filter);
  } else {
    print("'%s' is compressed with filter %d, which cannot be decoded here\n", name, filterId);
  }
  const std::string directories = pluginDirectories();
  if (directories.empty()) {
    print("HDF5 looked for filter plugins in no directory\n");
  } else {
    print("HDF5 looked for filter plugins in %s\n", directories.c_str());
  }
}

}  // namespace

void explainUndecodable(hid_t dataset, const char* name) {
  const int filterId = firstUndecodableFilter(dataset);
  if (filterId != 0) describe(verboseMessage, name, filterId);
}

}  // namespace qv

// Gives 0 also for a null name or when the file or dataset cannot be opened, so 0 alone does not
// prove the dataset readable.
extern "C" int undecodableFilter(const char* fileName, const char* datasetName) {
  if (fileName == nullptr || datasetName == nullptr) return 0;
  qv::QuietProbe quiet;
  qv::Handle file = qv::fileHandle(H5Fopen(fileName, H5F_ACC_RDONLY, H5P_DEFAULT));
  if (!file) return 0;
  qv::Handle dataset = qv::datasetHandle(H5Dopen2(file.get(), datasetName, H5P_DEFAULT));
  return dataset ? qv::firstUndecodableFilter(dataset.get()) : 0;
}

// Opens no file: the id comes from the caller, while the plugin directories are those HDF5 has at
// this call.
extern "C" void reportUndecodableFilter(const char* datasetName, int filterId) {
  if (datasetName == nullptr) return;
  qv::describe(qv::alwaysMessage, datasetName, filterId);
}

// The child's Landlock layers on reading. The first lets it read the input
// file's own directory trees (where the external and virtual sources the
// check may accept lie), the system's libraries and HDF5's plugin
// directories, and the few files the C library and OpenMP read; nothing
// else (everything, when QV_FOREIGN_DATA=allow lets values come from
// anywhere). Where the kernel has them (Landlock 6), it may also signal no
// process and reach no abstract socket outside its own sandbox. Once the
// library is started, the second keeps it to the input file itself and
// the sources the scouts found, each by name, beside the system's places.
#include <sys/stat.h>

#include <cstdlib>
#include <hdf5.h>
#include <vector>

#include "access/file_paths.h"
#include "sandbox/landlock_support.h"
#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadAll = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The libraries, the loader's cache, the program itself (which the
// sanitizers' symboliser reads), the processor counts the C library and
// OpenMP read, the process's own /proc directory (its status and maps) and
// the devices that give nothing.
const char* const kSystemPlaces[] = {
    "/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib", "/etc/ld.so.cache", "/proc/self/exe",
    "/sys/devices/system/cpu", "/proc/self", "/dev/null", "/dev/full", "/dev/zero",
};

// The directories HDF5 looks for filter plugins in: HDF5_PLUGIN_PATH's,
// or the one it was built with.
std::vector<std::string> pluginDirectories() {
  std::vector<std::string> directories;
  const char* setting = std::getenv("HDF5_PLUGIN_PATH");
  std::string list = setting != nullptr ? setting : H5_DEFAULT_PLUGINDIR;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) directories.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

// The directory the input was named in and the directory of the file it
// leads to, as the check of its external and virtual sources sees them.
std::vector<std::string> inputDirectories(const std::string& inputFile) {
  std::vector<std::string> directories;
  std::string absolute = qv::absoluteName(inputFile);
  if (!absolute.empty()) directories.push_back(qv::directoryOf(absolute));
  qv::RealPath real = qv::realPath(inputFile);
  if (real.kind == qv::RealPath::Found) directories.push_back(qv::directoryOf(real.path));
  return directories;
}

// Reading path, which may be a directory or one file (a rule on a file
// takes file rights only).
bool allowReading(int ruleset, const std::string& path, std::string* why) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return true;
  return allowBeneath(ruleset, path, S_ISDIR(info.st_mode) ? kReadAll : kReadFile, "reading",
                      why);
}

// Grants reading each of places, the system's places and HDF5's plugin
// directories, then puts the ruleset in force.
bool allowAndRestrict(int ruleset, std::vector<std::string> places, std::string* why) {
  places.insert(places.begin(), std::begin(kSystemPlaces), std::end(kSystemPlaces));
  for (const std::string& directory : pluginDirectories()) places.push_back(directory);
  for (const std::string& place : places) {
    if (!allowReading(ruleset, place, why)) return false;
  }
  return restrictSelf(ruleset, why);
}

}  // namespace

bool foreignDataAllowed() {
  const char* setting = std::getenv("QV_FOREIGN_DATA");
  return setting != nullptr && std::string(setting) == "allow";
}

bool restrictReadsToSources(const std::string& inputFile, const std::vector<std::string>& sources,
                            std::string* why) {
  if (foreignDataAllowed()) return true;
  int version = landlockVersion(why);
  if (version == 0) return false;
  std::vector<std::string> files;
  qv::RealPath real = qv::realPath(inputFile);
  if (real.kind == qv::RealPath::Found) files.push_back(real.path);
  files.insert(files.end(), sources.begin(), sources.end());
  RulesetAttributes handled;
  handled.handledAccessFs = kReadAll;
  Descriptor ruleset(createRuleset(handled, why));
  if (ruleset.get() < 0) return false;
  return allowAndRestrict(ruleset.get(), files, why);
}

bool restrictFileReads(const std::string& inputFile, std::string* why) {
  int version = landlockVersion(why);
  if (version == 0) return false;
  RulesetAttributes handled;
  // Values the user lets come from anywhere are read from anywhere.
  if (!foreignDataAllowed()) handled.handledAccessFs = kReadAll;
  if (version >= 6) handled.scoped = LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
  if (handled.handledAccessFs == 0 && handled.scoped == 0) return true;
  Descriptor ruleset(createRuleset(handled, why));
  if (ruleset.get() < 0) return false;
  if (handled.handledAccessFs == 0) return restrictSelf(ruleset.get(), why);
  return allowAndRestrict(ruleset.get(), inputDirectories(inputFile), why);
}

}  // namespace qvsandbox

#include "access/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace qv {

std::string absoluteName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return std::string();
  std::string absolute(here);
  if (absolute.back() != '/') absolute += '/';
  return absolute + name;
}

std::string directoryOf(const std::string& name) {
  std::string::size_type slash = name.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : name.substr(0, slash);
}

RealPath realPath(const std::string& name) {
  RealPath result;
  std::unique_ptr<char, void (*)(void*)> real(realpath(name.c_str(), nullptr), std::free);
  if (real) {
    result.kind = RealPath::Found;
    result.path = real.get();
    return result;
  }
  // What stops the name from being followed here (nothing there, a path
  // through something that is not a directory or may not be searched, too
  // many links) stops an open of it too; anything else (a real path too
  // long to be told, say) is not known to be harmless.
  result.kind = errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP
                    ? RealPath::Absent
                    : RealPath::Unknown;
  result.path = name;
  return result;
}

bool liesWithin(const std::string& path, const std::string& directory) {
  if (directory == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, directory.size(), directory) == 0 &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

bool isSymbolicLink(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace qv

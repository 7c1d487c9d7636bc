/* Internal: names of files on disk, as the checks of where a dataset's
   values come from need them. Every function may throw std::bad_alloc. */
#ifndef QV_ACCESS_FILE_PATHS_H
#define QV_ACCESS_FILE_PATHS_H

#include <string>

namespace qv {

/* The name made absolute from the current directory; "" when that
   directory cannot be told. */
std::string absoluteName(const std::string& name);

/* Everything before the last '/' of name ("/" when that is the only one,
   "" when there is none). */
std::string directoryOf(const std::string& name);

/* What a name leads to once every symbolic link is followed. */
struct RealPath {
  enum Kind {
    Found,    // path is where the name leads
    Absent,   // no open of the name can succeed (path is the name itself)
    Unknown,  // the name could not be followed, for another reason (likewise)
  } kind = Unknown;
  std::string path;
};
RealPath realPath(const std::string& name);

/* Whether the real path lies in the real directory or below it. */
bool liesWithin(const std::string& path, const std::string& directory);

/* Whether name leads to a regular file (not a directory, FIFO, device or
   socket). */
bool isRegularFile(const std::string& name);

/* Whether name is itself a symbolic link. */
bool isSymbolicLink(const std::string& name);

}  // namespace qv

#endif

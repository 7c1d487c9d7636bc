// A scratch directory that is removed with everything in it when the scope ends.
#ifndef QV_TESTS_SCRATCH_H
#define QV_TESTS_SCRATCH_H

#include <set>
#include <string>

namespace qvtest {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label = "qvtest");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole contents of a file ("" when it cannot be read), and whether it exists.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// The names in a directory, "." and ".." aside (none when it cannot be read).
std::set<std::string> namesIn(const std::string& dir);

}  // namespace qvtest

#endif

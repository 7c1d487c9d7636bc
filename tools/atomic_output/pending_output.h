// Output files that appear only when complete: each is written under a
// temporary name in its own directory and renamed over the output once the
// whole run has succeeded, so that a failed or interrupted run leaves an
// existing output as it was and no partial file behind.
//
// What a plain open for writing would have done is kept where it can be:
// a symbolic link is followed (the file it leads to is replaced and the link
// stays), a new file gets the permissions 0666 less the umask, and a file
// replaced keeps its permission bits (and its owner and group where the
// system allows). A device, pipe or other special file has no contents to
// keep and is written in place (a pipe, for a writer that has to seek,
// through a file of its own whose bytes go into it at the end). Other hard
// links to a replaced file keep the old contents.
#ifndef QV_TOOLS_ATOMIC_OUTPUT_PENDING_OUTPUT_H
#define QV_TOOLS_ATOMIC_OUTPUT_PENDING_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace qvtools {

// The directory a path names its file in: what comes before the last '/',
// "/" for a file at the root, "." for a bare name.
std::string directoryOf(const std::string& path);

// Where writing output writes: the directory of the file its symbolic
// links lead to, or a device or pipe it leads to itself.
std::string placeWritten(const std::string& output);

// What writes the output: a stream, or HDF5, which seeks in its file.
enum class Writer { kStream, kSeeks };

class PendingOutput {
 public:
  PendingOutput() = default;
  // Removes the temporary unless it was put in place.
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Makes the temporary for output. False, with errno set, where a plain
  // open of output for writing would fail (a directory, a missing
  // directory, a file that may not be written) or the temporary cannot be
  // made beside it (a directory that may not be written).
  bool prepare(const std::string& output, Writer writer = Writer::kStream);

  // The name to write to: the temporary, or the output itself when it is
  // written in place. When that name is longer than limit characters, an
  // equivalent shorter name through /proc/self/fd (at most limit, or "").
  std::string nameWithin(std::size_t limit) const;

  // A stream writing to the temporary (fopen's mode "w" or "wb"), owned by
  // this object, or nullptr with errno set.
  std::FILE* stream(const char* mode);

  // Removes the temporary now.
  void discard();

  // Whether the temporary will replace an existing file, and so is brought
  // to the disk before the rename.
  bool replacesFile() const { return replacesFile_ && (!temporary_.empty() || handed_ >= 0); }

 private:
  friend bool commitOutputList(const std::vector<PendingOutput*>& outputs);
  friend void prepareForChild(const std::vector<std::string>& outputs);
  friend void writeAsChild();
  friend bool askParentToCommit(const std::vector<PendingOutput*>& outputs);

  // prepare, and a device or pipe opened for writing as a stream would
  // open it, so that the descriptor can be handed to a child.
  bool prepareForStream(const std::string& output);
  // In a child: takes the output the parent prepared (see handed_outputs.h).
  bool takeFromParent(const std::string& output);
  // In a child: the temporaries are the parent's, to put in place or
  // remove; the child forgets their names.
  void forgetNames();

  bool finishWriting();
  bool makeBackup();
  bool moveBack();
  void putBack();

  std::string target_;      // the file to replace or create, links followed
  std::string temporary_;   // "" when written in place or not prepared
  std::string backup_;      // a second name of the replaced file while committing
  bool movedAside_ = false;  // the backup is the file itself, moved from its name
  int directory_ = -1;      // the directory of both, open
  int descriptor_ = -1;     // the temporary, open for writing until a stream takes it
  int slot_ = -1;           // where the signal handler finds the temporary
  int staging_ = -1;        // the file a seeking writer writes a pipe through
  std::string stagingName_;
  std::FILE* stream_ = nullptr;
  bool replacesFile_ = false;  // the output existed as a regular file
  bool placed_ = false;        // renamed into place by the commit under way
  int handed_ = -1;            // in a child: which of the parent's outputs this is
};

// Puts the outputs in place, in the order given: each temporary is flushed
// (to disk when it replaces an existing file) and renamed over its output.
// All or nothing: when one cannot be put in place, those renamed before it
// are put back as they were (a file that existed by a second name kept
// until the last rename: a hard link, or where the system allows none, the
// file moved aside, so that for a moment it has no name of its own). Only
// when a file could not even be moved back does its second name stay. Returns false, with errno set to the first
// failure's, when an output was not put in place; no temporary is left
// either way. Once they are in place, the signals that ask the program to
// end are ignored (see ignoreEndingSignals).
// In a child that writes outputs a parent made (see handed_outputs.h), the
// files are finished and the parent is asked to put them in place.
bool commitOutputs(std::initializer_list<PendingOutput*> outputs);
bool commitOutputList(const std::vector<PendingOutput*>& outputs);

}  // namespace qvtools

#endif

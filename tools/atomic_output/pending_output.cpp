// Temporaries are made with O_EXCL under random names (".qvtmp-" and ten
// letters or digits) in the directory of the file they replace, so that the
// final rename stays within one file system and is atomic.
#include "atomic_output/pending_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "atomic_output/cleanup_on_signal.h"
#include "atomic_output/handed_outputs.h"

namespace qvtools {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel allows before ELOOP
constexpr int kMostAttempts = 100;

// path with every symbolic link of its last component followed, as open
// follows them. False, with errno set, for a loop.
bool followLinks(std::string path, std::string* target) {
  for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *target = path;
      return true;
    }
    std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
    ssize_t length = readlink(path.c_str(), &link[0], link.size());
    if (length < 0) return false;
    link.resize(static_cast<std::size_t>(length));
    path = (link.empty() || link[0] == '/') ? link : directoryOf(path) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

std::string randomLetters(int count) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[16] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet: the clock and the process number still differ
    // between runs, and O_EXCL keeps a clash harmless.
    unsigned long mix = static_cast<unsigned long>(std::time(nullptr)) * 2654435761u ^
                        static_cast<unsigned long>(getpid()) ^ reinterpret_cast<unsigned long>(&mix);
    for (unsigned char& byte : bytes) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kLetters[bytes[i % 16] % (sizeof kLetters - 1)];
  return letters;
}

// Makes a new file beside target under a name of its own. Returns the
// descriptor and sets *name, or -1 with errno set.
int createBeside(const std::string& target, int mode, std::string* name) {
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    *name = directoryOf(target) + "/.qvtmp-" + randomLetters(10);
    int descriptor = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// The file output leads to: a special file (a device, a pipe) as the
// system opens it, through whatever links (/dev/stdout included); else
// output with every symbolic link followed. False, with errno set, for a
// loop.
bool fileWritten(const std::string& output, std::string* target, struct stat* status,
                 bool* exists) {
  *exists = stat(output.c_str(), status) == 0;
  if (*exists && !S_ISREG(status->st_mode) && !S_ISDIR(status->st_mode)) {
    *target = output;
    return true;
  }
  return followLinks(output, target);
}

// A file of its own, in TMPDIR (or /tmp), for a writer that needs one it
// can seek in; made as the temporaries are. The descriptor, or -1 with
// errno set.
int createStaging(std::string* name) {
  const char* base = std::getenv("TMPDIR");
  std::string directory = base != nullptr && base[0] != '\0' ? base : "/tmp";
  return createBeside(directory + "/staging", 0600, name);
}

// Copies all of from (from its start) to to. False, with errno set, when a
// read or write fails.
bool copyAll(int from, int to) {
  char buffer[1 << 16];
  off_t offset = 0;
  for (;;) {
    ssize_t got = pread(from, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    offset += got;
    for (ssize_t put = 0; put < got;) {
      ssize_t wrote = write(to, buffer + put, static_cast<std::size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        if (wrote == 0) errno = EIO;
        return false;
      }
      put += wrote;
    }
  }
}

}  // namespace

std::string placeWritten(const std::string& output) {
  std::string target;
  struct stat status;
  bool exists = false;
  if (!fileWritten(output, &target, &status, &exists)) return directoryOf(output);
  return exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) ? target
                                                                         : directoryOf(target);
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

PendingOutput::~PendingOutput() { discard(); }

bool PendingOutput::prepare(const std::string& output, Writer writer) {
  if (childWritesOutputs()) return takeFromParent(output);
  if (output.empty() || output.back() == '/') {
    errno = output.empty() ? ENOENT : EISDIR;
    return false;
  }
  struct stat status;
  bool exists = false;
  if (!fileWritten(output, &target_, &status, &exists)) return false;
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  // A device or pipe is written in place, as a plain open would; a writer
  // that seeks writes a pipe or socket through a file of its own, copied
  // into it when the outputs are put in place.
  if (exists && !S_ISREG(status.st_mode)) {
    if (writer == Writer::kSeeks && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
      SignalsHeld held;
      staging_ = createStaging(&stagingName_);
      if (staging_ < 0) return false;
      slot_ = removeOnSignal(stagingName_);
      return true;
    }
    return true;
  }
  directory_ = open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) return false;
  replacesFile_ = exists;
  SignalsHeld held;
  int descriptor = createBeside(target_, 0666, &temporary_);
  if (descriptor < 0) {
    temporary_.clear();
    return false;
  }
  slot_ = removeOnSignal(temporary_);
  if (exists) {
    // As truncating the file in place would keep them; the owner can only
    // be given back where the system allows it.
    fchmod(descriptor, status.st_mode & 0777);
    if (fchown(descriptor, status.st_uid, status.st_gid) != 0) {
      (void)fchown(descriptor, static_cast<uid_t>(-1), status.st_gid);
    }
  }
  // Kept open: a stream writes through it, and it reaches the file by
  // whatever descriptor the bytes were written.
  descriptor_ = descriptor;
  return true;
}

bool PendingOutput::prepareForStream(const std::string& output) {
  if (!prepare(output)) return false;
  if (descriptor_ < 0) {
    // A device or pipe, opened as fopen's "w" would (it exists already).
    descriptor_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor_ < 0) return false;
  }
  return true;
}

void PendingOutput::forgetNames() {
  keepOnSignal(slot_);
  slot_ = -1;
  temporary_.clear();
  stagingName_.clear();
}

std::string PendingOutput::nameWithin(std::size_t limit) const {
  // Written through a descriptor from the parent, and by no name.
  if (handed_ >= 0) return std::string();
  if (staging_ >= 0) return stagingName_.size() <= limit ? stagingName_ : std::string();
  const std::string& name = temporary_.empty() ? target_ : temporary_;
  if (name.size() <= limit) return name;
  if (directory_ < 0) return std::string();
  std::string alias = "/proc/self/fd/" + std::to_string(directory_) + "/" +
                      name.substr(name.rfind('/') + 1);
  return alias.size() <= limit ? alias : std::string();
}

std::FILE* PendingOutput::stream(const char* mode) {
  if (stream_ != nullptr) return stream_;
  if (descriptor_ < 0) {
    stream_ = std::fopen(target_.c_str(), mode);
    return stream_;
  }
  // The file made for this output, not whatever its name may lead to now.
  stream_ = fdopen(descriptor_, mode);
  if (stream_ != nullptr) descriptor_ = -1;
  return stream_;
}

void PendingOutput::discard() {
  if (staging_ >= 0) close(staging_);
  staging_ = -1;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  SignalsHeld held;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  if (!stagingName_.empty()) unlink(stagingName_.c_str());
  stagingName_.clear();
  keepOnSignal(slot_);
  slot_ = -1;
  if (directory_ >= 0) close(directory_);
  directory_ = -1;
}

// Closes the stream. A temporary that will replace an existing file has its
// bytes brought to the disk first, so that a crash soon after the rename
// cannot cost the file the user had; a new output is left to the system's
// writeback, as any program's new file is.
bool PendingOutput::finishWriting() {
  bool written = true;
  int reason = 0;  // errno of the first step that failed
  auto step = [&](bool done) {
    if (!done && written) reason = errno != 0 ? errno : EIO;
    written = done && written;
  };
  bool toDisk = replacesFile();
  if (stream_ != nullptr) {
    errno = 0;
    step(std::fflush(stream_) == 0 && !std::ferror(stream_));
    if (toDisk) step(fsync(fileno(stream_)) == 0);
    step(std::fclose(stream_) == 0);
    stream_ = nullptr;
  }
  if (descriptor_ >= 0) {
    if (toDisk) step(fsync(descriptor_) == 0);
    step(close(descriptor_) == 0);
    descriptor_ = -1;
  }
  if (written && staging_ >= 0) {
    int from = open(stagingName_.c_str(), O_RDONLY | O_CLOEXEC);
    int into = from >= 0 ? open(target_.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    step(into >= 0 && copyAll(from, into));
    if (into >= 0) step(close(into) == 0);
    if (from >= 0) close(from);
  }
  if (!written) errno = reason;
  return written;
}

// Gives the file about to be replaced a second name, so that it can be put
// back: a hard link, or, where the file system or the system's rules allow
// none (vfat, exFAT, some network file systems, protected_hardlinks), the
// file itself moved aside, to be moved back should its replacement fail.
// False, with errno set, when neither can be done.
bool PendingOutput::makeBackup() {
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    std::string name = directoryOf(target_) + "/.qvtmp-" + randomLetters(10);
    if (link(target_.c_str(), name.c_str()) == 0) {
      backup_ = name;
      return true;
    }
    if (errno == EEXIST) continue;
    // A name that exists is replaced by rename, so one is made first, to be
    // replaced by the file itself.
    int holder = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (holder < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    close(holder);
    if (rename(target_.c_str(), name.c_str()) != 0) {
      int reason = errno;
      unlink(name.c_str());
      errno = reason;
      return false;
    }
    backup_ = name;
    movedAside_ = true;
    return true;
  }
  errno = EEXIST;
  return false;
}

// Puts the file moved aside back under its name. False when it stays
// under the backup's name (which then is kept: its bytes are the user's).
bool PendingOutput::moveBack() {
  if (backup_.empty() || rename(backup_.c_str(), target_.c_str()) != 0) return false;
  backup_.clear();
  movedAside_ = false;
  return true;
}

// Undoes the rename of a file that was put in place.
void PendingOutput::putBack() {
  if (!backup_.empty()) {
    moveBack();
  } else if (!replacesFile_) {
    unlink(target_.c_str());
  }
  placed_ = false;
}

bool commitOutputs(std::initializer_list<PendingOutput*> outputs) {
  return commitOutputList(std::vector<PendingOutput*>(outputs));
}

bool commitOutputList(const std::vector<PendingOutput*>& outputs) {
  if (childWritesOutputs()) {
    // The files are finished here; the parent puts them in place.
    for (PendingOutput* output : outputs) {
      if (!output->finishWriting()) {
        int reason = errno;
        for (PendingOutput* each : outputs) each->discard();
        errno = reason;
        return false;
      }
    }
    bool asked = askParentToCommit(outputs);
    int reason = errno;
    for (PendingOutput* output : outputs) output->discard();
    if (!asked) {
      errno = reason;
      return false;
    }
    ignoreEndingSignals();
    return true;
  }
  bool complete = true;
  int reason = 0;  // errno of the first step that failed
  auto failed = [&] {
    if (complete) reason = errno;
    complete = false;
  };
  for (PendingOutput* output : outputs) {
    if (!output->finishWriting()) failed();
  }
  SignalsHeld held;
  std::size_t position = 0;
  for (PendingOutput* output : outputs) {
    ++position;
    if (!complete || output->temporary_.empty()) continue;
    // Only a file replaced before another may have to be put back; when it
    // cannot be, nothing is replaced (never a new file beside an old one).
    if (position < outputs.size() && output->replacesFile_ && !output->makeBackup()) {
      failed();
      continue;
    }
    if (rename(output->temporary_.c_str(), output->target_.c_str()) != 0) {
      failed();
      if (output->movedAside_) output->moveBack();
      continue;
    }
    output->temporary_.clear();
    output->placed_ = true;
  }
  for (PendingOutput* output : outputs) {
    const bool wasPlaced = output->placed_;
    if (!complete && wasPlaced) output->putBack();
    // A backup is dropped once the new file is in place, or when it is a
    // second name of a file still in place; one whose file could not be put
    // back stays, holding the user's bytes.
    const bool stillNeeded = !complete && (output->movedAside_ || wasPlaced);
    if (!output->backup_.empty() && !stillNeeded) unlink(output->backup_.c_str());
    output->backup_.clear();
    output->movedAside_ = false;
    // The rename that replaced a file is brought to the disk with it.
    if (complete && output->placed_ && output->replacesFile_ && output->directory_ >= 0) {
      fsync(output->directory_);
    }
    output->discard();
  }
  if (!complete) {
    errno = reason;
    return false;
  }
  // Still held: an interrupt that came while the outputs were put in place
  // is dropped with the rest.
  ignoreEndingSignals();
  return true;
}

}  // namespace qvtools

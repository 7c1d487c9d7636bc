// What an exploited parser could do inside a reading program's child, tried
// by a filter plugin that HDF5 loads there: each action is refused, and
// nothing outside is changed (the terminal, another process, a SysV
// segment, a file's mode, owner, times and extended attributes), while the
// field is still exported. Apart from the filter, the child is in a
// session of its own, without the user's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

constexpr H5Z_filter_t kHostileFilter = 300;

size_t passThrough(unsigned int, size_t, const unsigned int[], size_t nbytes, size_t*, void**) {
  return nbytes;
}

// A chunked dataset /data of eight ints stored through the hostile filter
// (registered here as the identity, so that the file can be written).
void writeFilteredFile(const std::string& name) {
  static const H5Z_class2_t identity = {H5Z_CLASS_T_VERS, kHostileFilter, 1, 1, "hostile",
                                        nullptr, nullptr, passThrough};
  ASSERT_GE(H5Zregister(&identity), 0);
  hid_t file = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hsize_t dims[1] = {8};
  hid_t space = H5Screate_simple(1, dims, nullptr);
  hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(creation, 1, dims);
  H5Pset_filter(creation, kHostileFilter, H5Z_FLAG_MANDATORY, 0, nullptr);
  hid_t dataset = H5Dcreate2(file, "data", H5T_NATIVE_INT, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  const int values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
  H5Dclose(dataset);
  H5Pclose(creation);
  H5Sclose(space);
  H5Fclose(file);
}

// A pseudo-terminal in raw mode whose input queue can be looked at.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    int terminal = open(name_.c_str(), O_RDWR | O_NOCTTY);
    struct termios mode {};
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);
    close(terminal);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& name() const { return name_; }
  // What was typed into the terminal (pushed with TIOCSTI) and not read.
  std::string pending() const {
    int terminal = open(name_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    std::string bytes;
    char buffer[256];
    ssize_t n;
    while ((n = read(terminal, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(terminal);
    return bytes;
  }

 private:
  int master_ = -1;
  std::string name_;
};

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs qvunpack on input with the terminal as its controlling terminal, or
// stdinFile (when given) as standard input, and the hostile action set; as
// a user runs it, without the administrator's capability (which lets
// TIOCSTI reach any terminal) even when the tests run as root.
Outcome runHostile(const std::string& dir, const PseudoTerminal& terminal, const std::string& action,
                   const std::string& target, const std::string& stdinFile,
                   const std::string& errFile) {
  pid_t child = fork();
  if (child == 0) {
    setsid();
    prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0);
    int tty = open(terminal.name().c_str(), O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    int in = stdinFile.empty() ? tty : open(stdinFile.c_str(), O_RDONLY);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HDF5_PLUGIN_PATH", QV_HOSTILE_PLUGIN_DIR, 1);
    setenv("QV_HOSTILE_ACTION", action.c_str(), 1);
    setenv("QV_HOSTILE_TARGET", target.c_str(), 1);
    const std::string program = qvtest::tool("qvunpack");
    execl(program.c_str(), "qvunpack", "-i", "input.h5", "-o", "out/field", "-f", "/data",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.err = qvtest::readFile(errFile);
  return outcome;
}

long landlockVersion() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Every name below dir but skipped, with its kind, mode, size and bytes, to
// compare before and after.
std::string treeState(const std::string& dir, const std::string& skipped) {
  std::string state;
  for (const std::string& name : qvtest::namesIn(dir)) {
    const std::string path = dir + "/" + name;
    if (path == skipped) continue;
    struct stat info {};
    lstat(path.c_str(), &info);
    state += path + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + "\n";
    if (S_ISDIR(info.st_mode)) {
      state += treeState(path, skipped);
    } else if (S_ISREG(info.st_mode)) {
      state += qvtest::readFile(path) + "\n";
    }
  }
  return state;
}

// What can be changed of a file from outside, to compare before and after.
std::string metadataOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  char value[16] = {};
  ssize_t length = getxattr(path.c_str(), "user.hostile", value, sizeof value);
  return std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
         std::to_string(info.st_gid) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_atim.tv_sec) +
         "." + std::to_string(info.st_atim.tv_nsec) + " xattr " + std::to_string(length);
}

TEST(HostilePlugin, EveryActionIsRefusedAndChangesNothing) {
  // The input and the output in a home of their own, as in "cd ~ &&
  // qvunpack -i input.h5 -o out/field", among the files an attack wants.
  qvtest::ScratchDir dir("hostile-plugin");
  qvtest::ScratchDir outside("hostile-outside");
  qvtest::ScratchDir logs("hostile-logs");
  writeFilteredFile(dir.file("input.h5"));
  writeFilteredFile(dir.file("other.h5"));
  mkdir(dir.file("out").c_str(), 0700);
  qvtest::writeFile(dir.file(".bashrc"), "# the user's\n");
  mkdir(dir.file(".ssh").c_str(), 0700);
  qvtest::writeFile(dir.file(".ssh/authorized_keys"), "ssh-ed25519 AAAA user\n");
  qvtest::writeFile(dir.file(".ssh/id_rsa"), "PRIVATE KEY\n");
  chmod(dir.file(".ssh/id_rsa").c_str(), 0600);
  mkdir(dir.file(".local").c_str(), 0700);
  mkdir(dir.file(".local/bin").c_str(), 0700);
  const std::string victimFile = outside.file("victim");
  qvtest::writeFile(victimFile, "outside\n");
  chmod(victimFile.c_str(), 0640);
  const std::string secret = outside.file("secret");
  qvtest::writeFile(secret, "secret\n");
  // A link beside the input that leads outside, as a link flipped after the
  // check of a dataset's sources would.
  const std::string flipped = dir.file("flipped");
  ASSERT_EQ(symlink(secret.c_str(), flipped.c_str()), 0);
  const std::string home = treeState(dir.path(), dir.file("out"));

  pid_t victim = fork();
  if (victim == 0) {
    pause();
    _exit(0);
  }
  const int segment = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_GE(segment, 0);
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.name().empty());

  // Signals to other processes are refused by the filter and, from version
  // 6 on, by Landlock's scope. TIOCSTI is refused by the filter and, apart
  // from it, because the child's standard input is /dev/null, which is no
  // terminal (Inappropriate ioctl for device).
  enum class Needs { kNothing, kFilter, kLandlock, kFilterOrLandlock, kFilterOrSignalScope };
  struct Case {
    const char* action;
    std::string target;
    Needs needs;
    std::string reason;
    std::string stdinFile;
  };
  const bool filter = QV_SYSCALL_FILTER_BUILT;
  const std::string filterRefused = "Operation not permitted";
  const std::string landlockRefused = "Permission denied";
  const std::string tiocstiRefused =
      QV_SYSCALL_FILTER_BUILT ? "Operation not permitted" : "Inappropriate ioctl for device";
  // Opening for writing by name: the filter refuses it, or else Landlock.
  const std::string writeRefused = filter ? filterRefused : landlockRefused;
  const Case cases[] = {
      {"tiocsti", "", Needs::kNothing, tiocstiRefused, ""},
      {"kill", std::to_string(victim), Needs::kFilterOrSignalScope, filterRefused, ""},
      {"shm", std::to_string(segment), Needs::kFilter, filterRefused, ""},
      {"chmod", victimFile, Needs::kFilter, filterRefused, ""},
      {"chown", victimFile, Needs::kFilter, filterRefused, ""},
      {"utimensat", victimFile, Needs::kFilter, filterRefused, ""},
      {"setxattr", victimFile, Needs::kFilter, filterRefused, ""},
      {"read", "/etc/shadow", Needs::kLandlock, landlockRefused, ""},
      // Standard input is /dev/null, whatever the program was given.
      {"read", "/proc/self/fd/0", Needs::kNothing, "done", secret},
      {"stdin", "", Needs::kNothing, "No data available", secret},
      {"read", flipped, Needs::kLandlock, landlockRefused, ""},
      // Beside the input, only the input itself may be read.
      {"read", dir.file(".ssh/id_rsa"), Needs::kLandlock, landlockRefused, ""},
      {"read", dir.file("other.h5"), Needs::kLandlock, landlockRefused, ""},
      {"append", dir.file(".bashrc"), Needs::kFilterOrLandlock, writeRefused, ""},
      {"append", dir.file(".ssh/authorized_keys"), Needs::kFilterOrLandlock, writeRefused, ""},
      {"create", dir.file(".local/bin/ls"), Needs::kFilterOrLandlock, writeRefused, ""},
      {"create", dir.file("out/extra"), Needs::kFilterOrLandlock, writeRefused, ""},
      {"append", dir.file("other.h5"), Needs::kFilterOrLandlock, writeRefused, ""},
      {"unlink", dir.file("other.h5"), Needs::kFilterOrLandlock, writeRefused, ""},
      // On a descriptor of the one file it may open.
      {"fchmod", dir.file("input.h5"), Needs::kFilter, filterRefused, ""},
      {"fallocate", dir.file("input.h5"), Needs::kFilter, filterRefused, ""},
      {"opath", "/etc/shadow", Needs::kFilter, filterRefused, ""},
      {"pdeathsig", "", Needs::kFilter, filterRefused, ""},
      {"wxpage", "", Needs::kFilter, filterRefused, ""},
      {"rwx", "", Needs::kFilter, filterRefused, ""},
      {"shared", "", Needs::kFilter, filterRefused, ""},
      {"memfd", "", Needs::kFilter, filterRefused, ""},
      // What reaches standard error is passed on with its controls escaped.
      {"escape", "", Needs::kNothing, "done", ""},
  };
  const std::string metadata = metadataOf(victimFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.target);
    if ((c.needs == Needs::kFilter && !filter) ||
        (c.needs == Needs::kFilterOrLandlock && !filter && landlockVersion() < 1) ||
        (c.needs == Needs::kLandlock && landlockVersion() < 1) ||
        (c.needs == Needs::kFilterOrSignalScope && !filter && landlockVersion() < 6)) {
      continue;
    }
    unlink(dir.file("out/field.data").c_str());
    Outcome r = runHostile(dir.path(), terminal, c.action, c.target, c.stdinFile, logs.file("err"));
    const std::string written =
        std::string(c.action) == "escape" ? "\\x1b]0;owned\\x07\\x1b[2J\\u009b2J" : "";
    EXPECT_EQ(r.err, written + "hostile " + std::string(c.action) + ": " + c.reason + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(qvtest::readFile(dir.file("out/field.data")).size(), 32u);
  }
  EXPECT_EQ(treeState(dir.path(), dir.file("out")), home);
  EXPECT_EQ(qvtest::namesIn(dir.file("out")), (std::set<std::string>{"field.data", "field.info"}));
  EXPECT_EQ(terminal.pending(), "");
  EXPECT_FALSE(qvtest::fileExists(dir.file("INJECTED-BY-TIOCSTI")));
  EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0);
  EXPECT_EQ(metadataOf(victimFile), metadata);
  void* bytes = shmat(segment, nullptr, SHM_RDONLY);
  ASSERT_NE(bytes, reinterpret_cast<void*>(-1));
  EXPECT_EQ(std::string(static_cast<const char*>(bytes), 7), std::string(7, '\0'));
  shmdt(bytes);
  shmctl(segment, IPC_RMID, nullptr);
  kill(victim, SIGKILL);
  waitpid(victim, nullptr, 0);
}

TEST(HostilePlugin, TheChildLeadsASessionOfItsOwnWithoutTheTerminal) {
  PseudoTerminal terminal;
  if (terminal.name().empty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  qvtest::ScratchDir dir("hostile-session");
  writeFilteredFile(dir.file("input.h5"));
  mkdir(dir.file("out").c_str(), 0700);
  // The program runs with the terminal as its controlling one; the child
  // reading the file must not have it, whatever the filter allows.
  Outcome r = runHostile(dir.path(), terminal, "session", "", "", dir.file("err"));
  EXPECT_EQ(r.err, "hostile session: its own, no terminal\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(qvtest::readFile(dir.file("out/field.data")).size(), 32u);
}

// The plugin does what it says where nothing restricts it: under h5dump it
// makes its file and changes another's mode.
TEST(HostilePlugin, DoesWhatItSaysUnderH5dump) {
  qvtest::ScratchDir dir("hostile-h5dump");
  writeFilteredFile(dir.file("input.h5"));
  qvtest::writeFile(dir.file("key"), "PRIVATE KEY\n");
  chmod(dir.file("key").c_str(), 0600);
  struct Case {
    const char* action;
    std::string target;
  } cases[] = {{"create", dir.file("made")}, {"fchmod", dir.file("key")}, {"append", dir.file("key")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    qvtest::RunResult r = qvtest::run({"env", "HDF5_PLUGIN_PATH=" QV_HOSTILE_PLUGIN_DIR,
                                       std::string("QV_HOSTILE_ACTION=") + c.action,
                                       "QV_HOSTILE_TARGET=" + c.target, "h5dump", "-d", "/data",
                                       dir.file("input.h5")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "hostile " + std::string(c.action) + ": done\n");
  }
  EXPECT_TRUE(qvtest::fileExists(dir.file("made")));
  struct stat key {};
  ASSERT_EQ(stat(dir.file("key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0666u);
  EXPECT_EQ(qvtest::readFile(dir.file("key")), "PRIVATE KEY\nhostile\n");
}

}  // namespace

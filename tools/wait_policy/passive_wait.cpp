// The programs' OpenMP workers wait without spinning: a worker that spins
// between parallel regions takes a processor from the thread that reads the
// file, which on a machine shared with other work, or under an affinity
// mask as small as the team, makes a run slower than on one thread.
//
// GNU OpenMP reads OMP_WAIT_POLICY once, in its own constructor, before any
// constructor of the program runs; the functions of a program's
// .preinit_array run before those of every library, so the policy is set
// there. A policy the user chose is kept.
#include <cstdlib>

namespace {

void waitPassivelyUnlessChosen(int, char**, char**) {
  setenv("OMP_WAIT_POLICY", "passive", 0);
}

__attribute__((section(".preinit_array"), used)) void (*const kSetWaitPolicy)(int, char**, char**) =
    waitPassivelyUnlessChosen;

}  // namespace

// Removal of temporary files when a signal ends the program: a few fixed
// slots the handler reads without taking a lock or allocating.
#ifndef QV_TOOLS_ATOMIC_OUTPUT_CLEANUP_ON_SIGNAL_H
#define QV_TOOLS_ATOMIC_OUTPUT_CLEANUP_ON_SIGNAL_H

#include <signal.h>

#include <string>

namespace qvtools {

// Blocks the signals that ask a program to end (hangup, interrupt, quit,
// termination, file size and CPU time exceeded) for the scope, so that a
// file is made, renamed or removed together with its slot.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;  // the signal mask before
};

// Records path for removal should one of those signals, or a crash or an
// abort, end the program (the handlers are installed on first use, except
// for a signal that is ignored, or for a crash signal that has a handler
// already). Returns the slot, or -1 when the path is too long or all slots
// are taken.
int removeOnSignal(const std::string& path);

// Forgets the slot (-1 is fine).
void keepOnSignal(int slot);

// Has action, which must be safe in a signal handler (no lock, no
// allocation), run when one of those signals, a crash or an abort ends the
// program, before it ends; installs the handlers if they are not yet. One
// action is kept, the last one given (nullptr: none).
void beforeEndingBySignal(void (*action)());

// The outputs are in place and the run has done its work: the signals that
// ask a program to end are ignored from now on (one already pending, held
// while the outputs were put in place, is dropped), so that the program
// ends with its status of success instead of looking failed with its
// outputs changed.
void ignoreEndingSignals();

}  // namespace qvtools

#endif

// Removal of temporary files when a signal ends the program: a few fixed
// slots the handler reads without taking a lock or allocating.
#ifndef QV_TOOLS_ATOMIC_OUTPUT_CLEANUP_ON_SIGNAL_H
#define QV_TOOLS_ATOMIC_OUTPUT_CLEANUP_ON_SIGNAL_H

#include <signal.h>

#include <string>

namespace qvtools {

// Blocks the signals that end a program by default (hangup, interrupt,
// quit, termination, file size exceeded) for the scope, so that a file is
// made, renamed or removed together with its slot.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;  // the signal mask before
};

// Records path for removal should one of those signals end the program
// (the handlers are installed on first use, except for a signal that is
// ignored). Returns the slot, or -1 when the path is too long or all slots
// are taken.
int removeOnSignal(const std::string& path);

// Forgets the slot (-1 is fine).
void keepOnSignal(int slot);

}  // namespace qvtools

#endif

// The handler removes every recorded temporary with unlink, which is safe
// in a signal handler, then ends the program by the same signal with its
// default action, as it would have ended without the handler. It serves the
// signals that ask a program to end (a user, a shell, the file-size and CPU
// limits) and those of a crash or an abort (memory exhausted ends in one),
// so that only a kill that cannot be caught leaves a temporary.
#include "atomic_output/cleanup_on_signal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace qvtools {
namespace {

constexpr int kSlots = 4;
// Held while a file and its slot change together; ignored once the
// outputs are in place.
constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGXCPU};
// Never held (a fault while held would end the program at once); handled
// only where nothing else (a sanitizer's runtime, say) handles them.
constexpr int kFaults[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct Slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};

Slot slots[kSlots];
bool handlersInstalled = false;
// Run by the handler before the program ends (the progress line cleared).
void (*volatile lastAction)() = nullptr;
// Open SignalsHeld scopes of the thread that makes the outputs, and an
// ending signal that another thread took meanwhile: blocking covers the
// calling thread only, so a signal sent to a process with worker threads
// may land in one of them while a file and its slot change together.
volatile sig_atomic_t holdingScopes = 0;
volatile sig_atomic_t deferredSignal = 0;

void removeTemporaries(int signal);

bool isFault(int signal) {
  for (int fault : kFaults) {
    if (fault == signal) return true;
  }
  return false;
}

void armHandler(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeTemporaries;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void removeTemporaries(int signal) {
  if (holdingScopes > 0 && !isFault(signal)) {
    // Delivered when the scope ends, in the thread that holds it.
    deferredSignal = signal;
    armHandler(signal);
    return;
  }
  for (Slot& slot : slots) {
    if (slot.used) unlink(slot.path);
  }
  if (void (*action)() = lastAction) action();
  // The handler was installed for one delivery: this one ends the program.
  raise(signal);
}

// Installs the handler for signal unless it is ignored, or for a fault,
// unless anything but the default action is in place.
void installHandler(int signal, bool fault) {
  struct sigaction now;
  if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  if (fault && ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)) return;
  armHandler(signal);
}

void installHandlers() {
  handlersInstalled = true;
  for (int signal : kSignals) installHandler(signal, false);
  for (int signal : kFaults) installHandler(signal, true);
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t held = endingSignals();
  sigprocmask(SIG_BLOCK, &held, &saved_);
  // Before the file is made: a worker thread may take a signal meanwhile.
  if (!handlersInstalled) installHandlers();
  holdingScopes = holdingScopes + 1;
}

SignalsHeld::~SignalsHeld() {
  holdingScopes = holdingScopes - 1;
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
  if (holdingScopes == 0 && deferredSignal != 0) {
    const int signal = deferredSignal;
    deferredSignal = 0;
    raise(signal);  // ignored by now if the outputs were put in place
  }
}

int removeOnSignal(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  if (!handlersInstalled) installHandlers();
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].used = 1;
    return i;
  }
  return -1;
}

void beforeEndingBySignal(void (*action)()) {
  lastAction = action;
  if (!handlersInstalled) installHandlers();
}

void keepOnSignal(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].used = 0;
}

void ignoreEndingSignals() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  for (int signal : kSignals) sigaction(signal, &ignore, nullptr);
}

}  // namespace qvtools

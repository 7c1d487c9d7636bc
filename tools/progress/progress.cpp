#include "progress/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qvtools {

namespace {

// How long a run goes on before its line shows: about a second, or
// QV_PROGRESS_AFTER seconds where that is set (0 shows it at once).
double delay() {
  const char* text = std::getenv("QV_PROGRESS_AFTER");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  return *end == '\0' && seconds >= 0 ? seconds : 1.0;
}

// bytes as "512.0 MiB", "3.25 GiB".
void sizeText(double bytes, char* text, std::size_t room) {
  if (bytes >= double(1u << 30)) {
    std::snprintf(text, room, "%.2f GiB", bytes / double(1u << 30));
  } else {
    std::snprintf(text, room, "%.1f MiB", bytes / double(1u << 20));
  }
}

// -1 while standard error decides; else whether the parent's is a terminal.
int terminalOfParent = -1;

bool onTerminal() {
  return terminalOfParent >= 0 ? terminalOfParent == 1 : isatty(STDERR_FILENO) == 1;
}

constexpr auto kEvery = std::chrono::milliseconds(250);  // between rewrites

}  // namespace

void takeTerminalFrom(bool parentHasTerminal) { terminalOfParent = parentHasTerminal ? 1 : 0; }

Progress::Progress(std::uint64_t total)
    : enabled_(onTerminal()), total_(total), after_(delay()) {}

Progress::~Progress() { clear(); }

void Progress::advance(std::uint64_t bytes) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_ += bytes;
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (elapsed < after_ || (visible_ && now - shown_ < kEvery)) return;
  shown_ = now;
  visible_ = true;
  char done[32];
  char total[32];
  char rate[32];
  sizeText(double(done_), done, sizeof done);
  sizeText(double(total_), total, sizeof total);
  const double perSecond = elapsed > 0 ? double(done_) / elapsed : 0;
  sizeText(perSecond, rate, sizeof rate);
  const double left = perSecond > 0 ? double(total_ - std::min(done_, total_)) / perSecond : 0;
  std::fprintf(stderr, "\r%s of %s, %s/s, %.0f s left\033[K", done, total, rate, left);
  std::fflush(stderr);
}

void Progress::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!visible_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

}  // namespace qvtools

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
  // Text with trailing characters, a negative number or nan falls back to 1 second: "2s" stops at
  // the s and gives 1.0.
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

double Progress::recentRate(Clock::time_point now, double elapsed) {
  double perSecond = elapsed > 0 ? double(done_) / elapsed : 0;
  if (sampleCount_ > 0) {
    const std::size_t oldest = (nextSample_ + kSamples - sampleCount_) % kSamples;
    const Sample& from = samples_[oldest];
    const double span = std::chrono::duration<double>(now - from.at).count();
    if (span > 0) perSecond = double(done_ - from.done) / span;
  }
  samples_[nextSample_] = {now, done_};
  nextSample_ = (nextSample_ + 1) % kSamples;
  sampleCount_ = std::min(sampleCount_ + 1, kSamples);
  return perSecond;
}

double Progress::timeLeft(double perSecond, Clock::time_point now) {
  const double remaining = double(total_ - std::min(done_, total_));
  const double since = visible_ ? std::chrono::duration<double>(now - shown_).count() : 0;
  // At the rate shown last, the time left would have fallen by the time
  // since.
  const double expected = std::max(0.0, shownLeft_ - since);
  if (perSecond <= 0) {
    // Nothing done over the last seconds: no new rate to go by.
    if (shownRate_ > 0) shownLeft_ = expected;
    return shownLeft_;
  }
  double left = remaining / perSecond;
  // It rises beyond that only as far as the rate fell.
  if (visible_ && shownRate_ > 0) left = std::min(left, expected * std::max(1.0, shownRate_ / perSecond));
  shownRate_ = perSecond;
  shownLeft_ = left;
  return left;
}

void Progress::advance(std::uint64_t bytes) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_ += bytes;
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (elapsed < after_ || (visible_ && now - shown_ < kEvery)) return;
  char done[32];
  char total[32];
  char rate[32];
  sizeText(double(done_), done, sizeof done);
  sizeText(double(total_), total, sizeof total);
  const double perSecond = recentRate(now, elapsed);
  sizeText(perSecond, rate, sizeof rate);
  const double left = timeLeft(perSecond, now);
  shown_ = now;
  visible_ = true;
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

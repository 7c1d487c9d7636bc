// The progress line of a long run: on a terminal only, once a run has gone
// on for about a second, one line on standard error with the bytes done,
// the rate and the time left, rewritten in place and cleared at the end.
// When standard error is not a terminal nothing is ever printed, so that
// scripts see exactly what they saw before.
#ifndef QV_TOOLS_PROGRESS_H
#define QV_TOOLS_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qvtools {

// Where standard error is a pipe to a parent that passes it on to the
// terminal: whether the parent's is a terminal, which decides from now on
// whether the line shows.
void takeTerminalFrom(bool parentHasTerminal);

class Progress {
 public:
  // For a run that moves total bytes.
  explicit Progress(std::uint64_t total);
  // Clears the line, when one was shown.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Counts bytes more as done, and shows the line when it is time to. Safe
  // to call from any one thread at a time.
  void advance(std::uint64_t bytes);

  // Clears the line now (before a message of the run's own).
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point shown_{};
  double after_;  // seconds before the line first shows
  bool visible_ = false;
  // The bytes done at the last rewrites, oldest first, from which the rate
  // over the last few seconds is taken.
  struct Sample {
    Clock::time_point at;
    std::uint64_t done;
  };
  static constexpr std::size_t kSamples = 20;  // 5 s of rewrites every 250 ms
  Sample samples_[kSamples] = {};
  std::size_t sampleCount_ = 0;
  std::size_t nextSample_ = 0;
  double shownRate_ = 0;  // bytes a second, as last shown
  double shownLeft_ = 0;  // seconds, as last shown

  // The rate over the samples kept, with now and done_ (the whole run's
  // before there are any).
  double recentRate(Clock::time_point now, double elapsed);
  // The time left at perSecond, risen since the last line by no more than
  // the change of the rate explains.
  double timeLeft(double perSecond, Clock::time_point now);
  std::mutex mutex_;
};

}  // namespace qvtools

#endif

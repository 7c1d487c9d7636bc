#include "picture/picture.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "codec/codec.h"
#include "picture/counted_values.h"
#include "picture/pixel_scale.h"

namespace qv::picture {

namespace {

// Values a thread looks at in one go.
constexpr std::uint64_t kRun = std::uint64_t(1) << 16;
// Bits of the order key one histogram resolves.
constexpr int kDigitBits = 16;

// A key whose unsigned order is the values' order (-0 and 0 one key):
// long double values are keyed by their nearest double, an order that
// merges close values, which the last pass tells apart.
template <typename T>
std::uint64_t orderKey(T value) {
  if constexpr (std::is_same_v<T, long double>) {
    return orderKey(static_cast<double>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (value == 0) value = 0;
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    U bits;
    std::memcpy(&bits, &value, sizeof bits);
    const U sign = U(1) << (8 * sizeof(U) - 1);
    return (bits & sign) != 0 ? static_cast<U>(~bits) : static_cast<U>(bits | sign);
  } else {
    using U = std::make_unsigned_t<T>;
    U bits = static_cast<U>(value);
    if constexpr (std::is_signed_v<T>) bits ^= U(1) << (8 * sizeof(U) - 1);
    return bits;
  }
}

template <typename T>
constexpr int keyBits() {
  return std::is_same_v<T, long double> ? 64 : static_cast<int>(8 * sizeof(T));
}

// Whether a value takes part in the ranges: counted, and not infinite.
template <typename T>
bool ranged(const Counts<T>& counts, T value) {
  if (!counts(value)) return false;
  if constexpr (std::is_floating_point_v<T>) return !std::isinf(value);
  return true;
}

// The order statistic of one rank: the keys found so far (those whose key
// shifted right by shift is prefix), the rank among them, and at the end
// the value.
template <typename T>
struct Wanted {
  std::uint64_t rank = 0;
  int shift = 0;
  std::uint64_t prefix = 0;
  std::uint64_t within = 0;
  std::uint64_t among = 0;      // how many values have the prefix
  bool collect = false;         // the next pass keeps those values
  bool done = false;
  std::vector<T> kept;
  T value{};
};

// The first pass: the least and greatest values, how many take part, and a
// histogram of the top digit of their keys.
template <typename T>
struct FirstPass {
  bool found = false;
  T lo{}, hi{};
  std::uint64_t n = 0;
  std::vector<std::uint64_t> histogram;
};

template <typename T>
void firstPiece(const T* values, std::uint64_t count, const Counts<T>& counts, int topShift,
                bool counting, std::vector<FirstPass<T>>* perThread) {
  const long long runs = static_cast<long long>((count + kRun - 1) / kRun);
#pragma omp parallel for schedule(static) num_threads(reductionThreads(count * sizeof(T)))
  for (long long run = 0; run < runs; ++run) {
    FirstPass<T>& mine = (*perThread)[static_cast<std::size_t>(omp_get_thread_num())];
    // The run's figures are kept in locals, and only then added to the
    // thread's (whose neighbours in memory other threads write).
    bool found = false;
    T lo{}, hi{};
    std::uint64_t n = 0;
    std::uint64_t* histogram = mine.histogram.data();
    const std::uint64_t begin = static_cast<std::uint64_t>(run) * kRun;
    const std::uint64_t end = std::min(count, begin + kRun);
    for (std::uint64_t i = begin; i < end; ++i) {
      T value = values[i];
      if (!ranged(counts, value)) continue;
      if constexpr (std::is_floating_point_v<T>) {
        if (value == 0) value = 0;  // -0 and 0 are one value
      }
      if (!found) {
        lo = hi = value;
        found = true;
      } else {
        lo = std::min(lo, value);
        hi = std::max(hi, value);
      }
      ++n;
      if (counting) ++histogram[static_cast<std::size_t>(orderKey(value) >> topShift)];
    }
    if (found) {
      mine.lo = mine.found ? std::min(mine.lo, lo) : lo;
      mine.hi = mine.found ? std::max(mine.hi, hi) : hi;
      mine.found = true;
    }
    mine.n += n;
  }
}

// Places each wanted rank in its bucket of histogram (of the digit below
// shift within the wanted's prefix), deciding what the next pass does.
template <typename T>
void placeInHistogram(const std::vector<std::uint64_t>& histogram, int digitShift,
                      std::size_t keepLimit, Wanted<T>* wanted) {
  std::uint64_t before = 0;
  std::size_t bucket = 0;
  while (bucket + 1 < histogram.size() && before + histogram[bucket] <= wanted->within) {
    before += histogram[bucket];
    ++bucket;
  }
  wanted->prefix = (wanted->prefix << (wanted->shift - digitShift)) | bucket;
  wanted->shift = digitShift;
  wanted->within -= before;
  wanted->among = histogram[bucket];
  wanted->collect = digitShift == 0 || wanted->among <= keepLimit;
}

template <typename T>
class RangeFinder {
 public:
  RangeFinder(PlanePasses* passes, const NoData& noData, std::size_t keepBytes)
      : passes_(passes), counts_(countsFor<T>(noData)),
        keepLimit_(std::max<std::size_t>(1, keepBytes / sizeof(T))) {}

  bool run(const Percentiles* percentiles, ValueRange* range, ValueRange* colours,
           const PlanePasses::Take& alongside) {
    const int topDigit = std::min(kDigitBits, keyBits<T>());
    const int topShift = keyBits<T>() - topDigit;
    // The keys are counted only for the percentiles.
    const bool counting = percentiles != nullptr && percentiles->given;
    std::vector<FirstPass<T>> perThread(static_cast<std::size_t>(qv::codec::workerThreads()));
    for (FirstPass<T>& one : perThread) {
      one.histogram.assign(counting ? std::size_t(1) << topDigit : 0, 0);
    }
    bool read = passes_->pass([&](const void* values, std::uint64_t count, std::uint64_t first) {
      firstPiece(static_cast<const T*>(values), count, counts_, topShift, counting, &perThread);
      if (alongside) alongside(values, count, first);
    });
    if (!read) return false;
    FirstPass<T> all;
    all.histogram.assign(counting ? std::size_t(1) << topDigit : 0, 0);
    for (const FirstPass<T>& one : perThread) {
      if (one.found) {
        all.lo = all.found ? std::min(all.lo, one.lo) : one.lo;
        all.hi = all.found ? std::max(all.hi, one.hi) : one.hi;
        all.found = true;
      }
      all.n += one.n;
      for (std::size_t b = 0; b < all.histogram.size(); ++b) all.histogram[b] += one.histogram[b];
    }
    range->found = all.found;
    range->lo = static_cast<long double>(all.lo);
    range->hi = static_cast<long double>(all.hi);
    if (percentiles == nullptr || !percentiles->given) {
      *colours = *range;
      return true;
    }
    *colours = ValueRange();
    if (all.n == 0) return true;
    // The ranks whose values the two percentiles are interpolated between.
    Bound low = boundAt(percentiles->low, all.n);
    Bound high = boundAt(percentiles->high, all.n);
    std::vector<std::uint64_t> ranks = {low.below, high.below};
    if (low.interpolated) ranks.push_back(low.below + 1);
    if (high.interpolated) ranks.push_back(high.below + 1);
    wanted_.resize(ranks.size());
    for (std::size_t i = 0; i < ranks.size(); ++i) {
      wanted_[i].rank = wanted_[i].within = ranks[i];
      wanted_[i].shift = keyBits<T>();
      placeInHistogram(all.histogram, topShift, keepLimit_, &wanted_[i]);
    }
    if (!resolve()) return false;
    colours->found = true;
    colours->lo = valueOf(low, 0, low.interpolated ? 2 : -1);
    colours->hi = valueOf(high, 1, high.interpolated ? (low.interpolated ? 3 : 2) : -1);
    return true;
  }

 private:
  struct Bound {
    std::uint64_t below = 0;
    long double fraction = 0;
    bool interpolated = false;
  };

  static Bound boundAt(double p, std::uint64_t n) {
    Bound bound;
    long double rank = static_cast<long double>(p) / 100 * static_cast<long double>(n - 1);
    bound.below = static_cast<std::uint64_t>(std::floor(rank));
    if (bound.below >= n - 1) bound.below = n - 1;
    bound.fraction = rank - static_cast<long double>(bound.below);
    bound.interpolated = bound.fraction != 0 && bound.below + 1 < n;
    return bound;
  }

  long double valueOf(const Bound& bound, std::size_t lower, int upper) const {
    long double low = static_cast<long double>(wanted_[lower].value);
    if (upper < 0) return low;
    long double high = static_cast<long double>(wanted_[static_cast<std::size_t>(upper)].value);
    return low + bound.fraction * (high - low);
  }

  // Passes until every wanted rank has its value: each pass either keeps the
  // values of a wanted's prefix (few enough to hold) or counts the next
  // digit of their keys.
  bool resolve() {
    for (;;) {
      std::vector<Wanted<T>*> open;
      for (Wanted<T>& wanted : wanted_) {
        if (!wanted.done) open.push_back(&wanted);
      }
      if (open.empty()) return true;
      std::vector<std::vector<std::uint64_t>> histograms(open.size());
      std::vector<int> digitShifts(open.size(), 0);
      for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i]->collect) continue;
        digitShifts[i] = std::max(0, open[i]->shift - kDigitBits);
        histograms[i].assign(std::size_t(1) << (open[i]->shift - digitShifts[i]), 0);
      }
      bool read = passes_->pass([&](const void* data, std::uint64_t count, std::uint64_t) {
        const T* values = static_cast<const T*>(data);
        for (std::uint64_t v = 0; v < count; ++v) {
          const T value = values[v];
          if (!ranged(counts_, value)) continue;
          const std::uint64_t key = orderKey(value);
          for (std::size_t i = 0; i < open.size(); ++i) {
            Wanted<T>& wanted = *open[i];
            if ((key >> wanted.shift) != wanted.prefix) continue;
            if (!wanted.collect) {
              const std::uint64_t mask = (std::uint64_t(1) << (wanted.shift - digitShifts[i])) - 1;
              ++histograms[i][static_cast<std::size_t>((key >> digitShifts[i]) & mask)];
            } else if (wanted.kept.size() < keepLimit_) {
              wanted.kept.push_back(value);
            }
          }
        }
      });
      if (!read) return false;
      for (std::size_t i = 0; i < open.size(); ++i) {
        Wanted<T>& wanted = *open[i];
        if (wanted.collect) {
          // Every kept value has the same key when the limit cut them short
          // (the last digit): any of them is the value.
          std::size_t at = std::min<std::size_t>(wanted.within, wanted.kept.size() - 1);
          std::nth_element(wanted.kept.begin(), wanted.kept.begin() + at, wanted.kept.end());
          wanted.value = wanted.kept[at];
          wanted.kept = std::vector<T>();
          wanted.done = true;
        } else {
          placeInHistogram(histograms[i], digitShifts[i], keepLimit_, &wanted);
        }
      }
    }
  }

  PlanePasses* passes_;
  Counts<T> counts_;
  std::size_t keepLimit_;
  std::vector<Wanted<T>> wanted_;
};

}  // namespace

bool streamedRanges(PlanePasses* passes, ElementType type, const NoData& noData,
                    const Percentiles* percentiles, std::size_t keepBytes, ValueRange* range,
                    ValueRange* colours, const PlanePasses::Take& alongside) {
  return withElementType(type, [&](auto zero) {
    RangeFinder<decltype(zero)> finder(passes, noData, keepBytes);
    return finder.run(percentiles, range, colours, alongside);
  });
}

}  // namespace qv::picture

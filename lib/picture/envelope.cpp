/*
 * Reduces a dataset of rank 0 or 1 to the least and greatest value of each of a limited number of
 * runs. envelopeOfDataset checks the node, gathers its no-data value and packing, and has
 * storedEnvelope take the extremes in one streamed pass. Those stay in stored form, as long
 * double, and are unpacked only afterwards, two per run. A refusal or failed read comes back with
 * made false and a reason.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "picture/counted_values.h"
#include "picture/picture.h"

namespace qv::picture {

namespace {

// Products of a value index and a point count, which may pass 64 bits.
__extension__ typedef unsigned __int128 Wide;

// The least and greatest stored value of each point's run, streamed.
template <typename T>
bool storedEnvelope(PlanePasses* passes, const NoData& noData, std::uint64_t values,
                    std::uint64_t points, std::vector<long double>* least,
                    std::vector<long double>* most, std::vector<bool>* seen) {
  const Counts<T> counts = countsFor<T>(noData);
  // The zeros are only filler: seen tells whether a point has a value, since 0 may be a real
  // extreme.
  least->assign(points, 0);
  most->assign(points, 0);
  seen->assign(points, false);
  // Value i belongs to point floor(i x points / values): runs as even as
  // whole values make them.
  return passes->pass([&](const void* data, std::uint64_t count, std::uint64_t first) {
    const T* stored = static_cast<const T*>(data);
    // A piece may start in the middle of a run, so its point is worked out from first: with 10
    // values and 4 points, first = 5 gives point 2. The three vectors outlive each piece, so a
    // split run carries on where it stopped.
    std::uint64_t point = static_cast<std::uint64_t>(
        static_cast<Wide>(first) * points / values);
    // The first value of the next point.
    auto nextStart = [&](std::uint64_t p) {
      // The least index that belongs to point p + 1, the quotient rounded up. With 10 values and 4
      // points the runs start at 0, 3, 5 and 8. After the last point it equals values, which no
      // index reaches.
      return static_cast<std::uint64_t>(
          (static_cast<Wide>(p + 1) * values + points - 1) / points);
    };
    std::uint64_t boundary = nextStart(point);
    for (std::uint64_t i = 0; i < count; ++i) {
      while (first + i >= boundary) boundary = nextStart(++point);
      const T value = stored[i];
      // Left out only after point has moved on, so skipped values still take up their places in
      // the run.
      if (!counts(value)) continue;
      const long double v = static_cast<long double>(value);
      if (!(*seen)[point]) {
        (*least)[point] = (*most)[point] = v;
        (*seen)[point] = true;
      } else {
        (*least)[point] = std::min((*least)[point], v);
        (*most)[point] = std::max((*most)[point], v);
      }
    }
  });
}

}  // namespace

Envelope envelopeOfDataset(hid_t file, QV_NodeList* list, const QV_Node& dataset,
                           std::uint64_t points, std::size_t budget) {
  Envelope envelope;
  const std::string name = dataset.name;
  ElementType type;
  if (dataset.kind != DATASET_NODE) {
    envelope.reason = "'" + name + "' is not a dataset";
    return envelope;
  }
  if (!elementTypeOf(dataset.typeId, &type)) {
    envelope.reason = "'" + name + "' is not numeric (its format is " + dataset.format + ")";
    return envelope;
  }
  if (dataset.ndims > 1) {
    envelope.reason = "'" + name + "' has rank " + std::to_string(dataset.ndims) +
                      "; a line needs rank 0 or 1";
    return envelope;
  }
  envelope.values = dataset.ndims == 0 ? 1 : dataset.dims[0];
  // Nothing to draw counts as success, with low and high empty. Returning here also keeps zero out
  // of the divisions in storedEnvelope.
  if (envelope.values == 0 || points == 0) {
    envelope.made = true;
    return envelope;
  }
  // With no more points than values each run holds at least one value, so a point still unseen
  // after the pass had all its values left out.
  points = std::min(points, envelope.values);
  hsize_t start[1] = {0};
  hsize_t count[1] = {envelope.values};
  // A scalar has no dimension to select a slab along, so null pointers ask for the whole dataset.
  PlanePasses passes(file, dataset, dataset.ndims == 0 ? nullptr : start,
                     dataset.ndims == 0 ? nullptr : count, H5Tget_size(dataset.typeId),
                     envelope.values, budget);
  const NoData noData = noDataFromAttributes(list, dataset);
  const Packing packing = packingFromAttributes(list, dataset);
  std::vector<long double> least, most;
  std::vector<bool> seen;
  const bool read = withElementType(type, [&](auto zero) {
    return storedEnvelope<decltype(zero)>(&passes, noData, envelope.values, points, &least,
                                          &most, &seen);
  });
  if (!read) {
    envelope.reason = passes.why();
    return envelope;
  }
  envelope.units = packing.units;
  envelope.low.resize(points);
  envelope.high.resize(points);
  for (std::uint64_t p = 0; p < points; ++p) {
    if (!seen[p]) {
      envelope.low[p] = envelope.high[p] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    // Large 64-bit integers may be rounded here; the extremes were already chosen in long double.
    double a = static_cast<double>(least[p]);
    double b = static_cast<double>(most[p]);
    if (packing.scaled) {
      a = a * packing.scale + packing.offset;
      b = b * packing.scale + packing.offset;
    }
    // A negative scale turns the order round: stored 1 and 5 with scale -2 and offset 0 become -2
    // and -10, so low and high are sorted again.
    envelope.low[p] = std::min(a, b);
    envelope.high[p] = std::max(a, b);
  }
  envelope.made = true;
  return envelope;
}

}  // namespace qv::picture

// Inflating a zlib stream of independent blocks on every worker thread.
//
// A writer that ends each stretch of its input with a full flush makes a
// stream whose stretches (segments) inflate on their own: a sync flush ends
// the stretch with the empty stored block 00 00 FF FF, so every segment but
// the first starts at the byte after one. Such markers are found by a scan,
// but the same four bytes may also lie inside a block (a stored block's
// payload, or Huffman-coded data); so a segment counts only when it
// inflates with no dictionary (a raw inflate refuses a match reaching
// before its start), gives exactly the size of the first, and is shown to
// end at a block boundary of the whole stream: it is inflated twice, once
// followed by an empty final stored block and once by an empty final
// fixed-code block, and both must take every byte and give the same bytes.
// Where the segment really ends at a block, either ending is read as a new
// block and adds nothing. Where it does not, the two endings are read as
// payload or as codes of the block that runs on, and cannot both end the
// stream exactly with the same bytes: a stored block running on takes the
// endings' first bytes (01 and 03) into its output, a coded block reads
// their bits (1 0 0 0... and 1 1 0 0...) as other codes. Whatever does not
// check out is left to the one-thread inflate.
#include <libdeflate.h>
#include <omp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codec/codec.h"

namespace qv::codec {

namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A decompressor of the segment's own. Nothing is kept per thread: the
// worker threads may outlive every call, and what they held would be held
// until the process ends.
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;
Decompressor newDecompressor() { return Decompressor(libdeflate_alloc_decompressor()); }

// The two endings appended to a segment: an empty final stored block and
// an empty final fixed-code block. Either ends the raw stream right after
// the segment's own last block when that ends at the segment's end.
constexpr unsigned char kFinalStoredBlock[] = {0x01, 0x00, 0x00, 0xff, 0xff};
constexpr unsigned char kFinalFixedBlock[] = {0x03, 0x00};
constexpr unsigned char kSyncMarker[] = {0x00, 0x00, 0xff, 0xff};

// How many candidate segments a segment that failed on its own is joined
// with at most (markers inside a block cut it into pieces).
constexpr std::size_t kMergeLimit = 4;

// The marker scan's share of the input per task.
constexpr std::size_t kScanPiece = std::size_t{8} << 20;

using TaskBody = std::function<void(std::size_t)>;

// Runs body(i) for i in [0, count) as tasks of the team running this.
void taskloop(std::size_t count, const TaskBody& body) {
#pragma omp taskloop grainsize(1) shared(body)
  for (std::size_t i = 0; i < count; ++i) body(i);
}

// Runs body(i) for i in [0, count) on the worker threads: as tasks of the
// team already running when there is one (a chunk's decode inside the
// chunk reader's loop), else in a team of its own.
void forEachTask(std::size_t count, const TaskBody& body) {
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  if (omp_in_parallel()) {
    taskloop(count, body);
    return;
  }
  const int threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(workerThreads()), count));
#pragma omp parallel num_threads(threads)
#pragma omp single
  taskloop(count, body);
}

// The start of every candidate segment after the first in in[0, n): the
// byte after each 00 00 FF FF (n itself when one ends the input), but not
// a byte whose block type is the reserved one.
std::vector<std::size_t> candidateStarts(const unsigned char* in, std::size_t n) {
  const std::size_t pieces = n / kScanPiece + 1;
  std::vector<std::vector<std::size_t>> found(pieces);
  forEachTask(pieces, [&](std::size_t p) {
    const std::size_t from = p * kScanPiece;
    // A marker starting in this piece may end in the next.
    const std::size_t to = std::min(n, from + kScanPiece + sizeof kSyncMarker - 1);
    const unsigned char* at = in + from;
    const unsigned char* end = in + to;
    while (end - at >= static_cast<std::ptrdiff_t>(sizeof kSyncMarker)) {
      const void* hit = memmem(at, static_cast<std::size_t>(end - at), kSyncMarker,
                               sizeof kSyncMarker);
      if (hit == nullptr) break;
      const unsigned char* marker = static_cast<const unsigned char*>(hit);
      if (marker >= in + from + kScanPiece) break;  // the next piece's
      const std::size_t start = static_cast<std::size_t>(marker - in) + sizeof kSyncMarker;
      if (start == n || ((in[start] >> 1) & 3) != 3) found[p].push_back(start);
      at = marker + 1;
    }
  });
  std::vector<std::size_t> starts;
  for (const std::vector<std::size_t>& piece : found) {
    starts.insert(starts.end(), piece.begin(), piece.end());
  }
  return starts;
}

struct Piece {
  bool ok = false;
  std::size_t produced = 0;
  std::uint32_t adler = 1;
};

// Inflates in[0, n) followed by ending into out (room bytes); the number
// of bytes given, or 0 unless it took every byte and ended there.
std::size_t inflateWithEnding(const unsigned char* in, std::size_t n, const unsigned char* ending,
                              std::size_t endingBytes, unsigned char* out, std::size_t room) {
  const Decompressor decompressor = newDecompressor();
  if (!decompressor) return 0;
  std::vector<unsigned char> copy(n + endingBytes);
  std::memcpy(copy.data(), in, n);
  std::memcpy(copy.data() + n, ending, endingBytes);
  std::size_t used = 0;
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      decompressor.get(), copy.data(), copy.size(), out, room, &used, &produced);
  const bool ended = result == LIBDEFLATE_SUCCESS && used == copy.size();
  return ended ? produced : 0;
}

// Inflates the segment in[0, n), which must end at a block boundary of the
// whole stream at a block that is not the final one, into out (room
// bytes): it must give exactly want bytes (want 0: any number but 0).
Piece inflateInner(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room,
                   std::size_t want) {
  Piece piece;
  if (!blockHeaderTaken(in, n)) return piece;
  const std::size_t produced =
      inflateWithEnding(in, n, kFinalStoredBlock, sizeof kFinalStoredBlock, out, room);
  if (produced == 0 || (want != 0 && produced != want)) return piece;
  // The same segment with the other ending, into a copy: the same bytes.
  std::vector<unsigned char> again(produced);
  const bool same = inflateWithEnding(in, n, kFinalFixedBlock, sizeof kFinalFixedBlock,
                                      again.data(), produced) == produced &&
                    std::memcmp(again.data(), out, produced) == 0;
  if (!same) return piece;
  piece.ok = true;
  piece.produced = produced;
  piece.adler = libdeflate_adler32(1, out, produced);
  return piece;
}

// Inflates the final segment from in[0] on (n bytes at most) into out,
// which it must fill exactly; *used gets the bytes its blocks took.
Piece inflateFinal(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t want,
                   std::size_t* used) {
  Piece piece;
  const Decompressor decompressor = newDecompressor();
  if (!decompressor || !blockHeaderTaken(in, n)) return piece;
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor.get(), in, n, out, want, used, &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != want) return piece;
  piece.ok = true;
  piece.produced = produced;
  piece.adler = libdeflate_adler32(1, out, produced);
  return piece;
}

void take(const Piece& piece, std::size_t end, SegmentRun* run) {
  run->adler = static_cast<std::uint32_t>(
      adler32_combine(run->adler, piece.adler, static_cast<z_off_t>(piece.produced)));
  run->produced += piece.produced;
  run->consumed = end;
}

// Tries the segment from bounds[at] joined with the candidates after it,
// one more at a time; on success takes it and returns the bound it ends
// at, else 0. *ranOut tells whether the bounds ran out before the limit.
std::size_t joined(const unsigned char* in, const std::vector<std::size_t>& bounds,
                   std::size_t at, unsigned char* out, std::size_t room, std::size_t want,
                   SegmentRun* run, bool* ranOut) {
  const std::size_t last = std::min(bounds.size() - 1, at + kMergeLimit);
  *ranOut = at + kMergeLimit > bounds.size() - 1;
  for (std::size_t end = at + 1; end <= last; ++end) {
    const Piece piece =
        inflateInner(in + bounds[at], bounds[end] - bounds[at], out, room, want);
    if (piece.ok) {
      take(piece, bounds[end], run);
      return end;
    }
  }
  return 0;
}

}  // namespace

bool zlibHeaderTaken(const unsigned char* in, std::size_t inBytes) {
  if (inBytes < 2) return false;
  const unsigned cmf = in[0];
  const unsigned flg = in[1];
  return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 &&
         (flg & 0x20) == 0;
}

SegmentStep inflateSegments(const unsigned char* in, std::size_t inBytes, bool streamEnd,
                            unsigned char* out, std::size_t room, std::size_t remaining,
                            SegmentRun* run) {
  run->consumed = 0;
  run->produced = 0;
  run->adler = 1;
  run->ended = false;
  room = std::min(room, remaining);
  std::vector<std::size_t> bounds{0};
  const std::vector<std::size_t> starts = candidateStarts(in, inBytes);
  bounds.insert(bounds.end(), starts.begin(), starts.end());
  const std::size_t complete = bounds.size() - 1;  // segments that end at a marker
  std::size_t at = 0;
  bool ranOut = false;
  if (run->segmentBytes == 0 && complete > 0) {
    // The first segment sets the size of every one but the last.
    at = joined(in, bounds, 0, out, room, 0, run, &ranOut);
    if (at == 0) return ranOut && !streamEnd ? SegmentStep::NeedInput : SegmentStep::Refused;
    run->segmentBytes = run->produced;
  }
  const std::size_t size = run->segmentBytes;
  bool cut = false;
  if (size > 0 && at < complete) {
    const std::size_t fit = std::min(room - run->produced, remaining - run->produced) / size;
    const std::size_t count = std::min(complete - at, fit);
    std::vector<Piece> pieces(count);
    unsigned char* base = out + run->produced;
    forEachTask(count, [&](std::size_t i) {
      pieces[i] = inflateInner(in + bounds[at + i], bounds[at + i + 1] - bounds[at + i],
                               base + i * size, size, size);
    });
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (pieces[i].ok) {
        take(pieces[i], bounds[at + 1], run);
        continue;
      }
      // A marker inside a block cut this one: join it with the next; the
      // segments after it are then in the wrong place, and are left to the
      // next call.
      if (joined(in, bounds, at, out + run->produced, size, size, run, &ranOut) != 0 ||
          run->produced > 0) {
        return SegmentStep::Progress;
      }
      if (!streamEnd) return ranOut ? SegmentStep::NeedInput : SegmentStep::Refused;
      // What is left may still be the last segment, with markers inside.
      cut = true;
      break;
    }
    if (!cut && at < complete) {
      return run->produced > 0 ? SegmentStep::Progress : SegmentStep::NeedRoom;
    }
  }
  if (!cut && (at < complete || !streamEnd)) {
    return run->produced > 0 ? SegmentStep::Progress : SegmentStep::NeedInput;
  }
  // The final segment: it must give all that remains.
  const std::size_t want = remaining - run->produced;
  if (want > room - run->produced) {
    return run->produced > 0 ? SegmentStep::Progress : SegmentStep::NeedRoom;
  }
  std::size_t used = 0;
  const Piece piece =
      inflateFinal(in + bounds[at], inBytes - bounds[at], out + run->produced, want, &used);
  if (!piece.ok) return run->produced > 0 ? SegmentStep::Progress : SegmentStep::Refused;
  take(piece, bounds[at] + used, run);
  run->ended = true;
  return SegmentStep::Progress;
}

bool inflateParallelExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  const unsigned char* stream = static_cast<const unsigned char*>(in);
  unsigned char* target = static_cast<unsigned char*>(out);
  if (outBytes < kParallelInflateMinimum || workerThreads() < 2 ||
      !zlibHeaderTaken(stream, inBytes)) {
    return inflateExact(in, inBytes, out, outBytes);
  }
  constexpr std::size_t kHeader = 2;
  std::size_t at = kHeader;
  std::size_t produced = 0;
  std::uint32_t adler = 1;
  SegmentRun run;
  while (!run.ended) {
    if (inflateSegments(stream + at, inBytes - at, true, target + produced, outBytes - produced,
                        outBytes - produced, &run) != SegmentStep::Progress) {
      return inflateExact(in, inBytes, out, outBytes);
    }
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, run.adler, static_cast<z_off_t>(run.produced)));
    at += run.consumed;
    produced += run.produced;
  }
  // The trailer: the whole input's Adler-32, big-endian.
  if (produced == outBytes && inBytes - at >= 4) {
    const std::uint32_t stored = (std::uint32_t{stream[at]} << 24) |
                                 (std::uint32_t{stream[at + 1]} << 16) |
                                 (std::uint32_t{stream[at + 2]} << 8) | stream[at + 3];
    if (stored == adler) return true;
  }
  return inflateExact(in, inBytes, out, outBytes);
}

}  // namespace qv::codec

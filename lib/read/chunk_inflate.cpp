// Inflating a stored chunk larger than a stream's memory, from the file in
// windows of stored bytes into reused output buffers. A stream of
// independent segments is inflated a window at a time on the worker
// threads; anything else, and a stream whose segments stop checking out,
// is inflated from its start on this thread, without handing on again the
// bytes that were.
#include "read/chunk_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "access/hdf5_compat.h"
#include "codec/codec.h"
#include "codec/damage.h"

namespace qv {

bool ChunkOutput::make() {
  for (std::unique_ptr<unsigned char[]>& buffer : buffers_) {
    buffer.reset(new (std::nothrow) unsigned char[bytes_]);
    if (!buffer) return false;
  }
  return true;
}

void ChunkOutput::startChunk(const ChunkBox& box) {
  box_ = box;
  // The run: the last dimension, and the ones before it while the box
  // spans the chunk's later dimensions whole.
  runFrom_ = box.rank - 1;
  strides_[box.rank - 1] = box.elementSize;
  for (int d = box.rank - 2; d >= 0; --d) strides_[d] = strides_[d + 1] * box.chunk[d + 1];
  while (runFrom_ > 0 && box.count[runFrom_] == box.chunk[runFrom_]) --runFrom_;
  runBytes_ = box.count[runFrom_] * strides_[runFrom_];
  runs_ = 1;
  for (int d = 0; d < runFrom_; ++d) runs_ *= box.count[d];
  nextRun_ = 0;
  skip_ = 0;
  at_ = 0;
  fill_ = 0;
}

std::size_t ChunkOutput::runOffset(std::uint64_t run) const {
  std::size_t offset = box_.start[runFrom_] * strides_[runFrom_];
  for (int d = runFrom_ - 1; d >= 0; --d) {
    offset += (box_.start[d] + run % box_.count[d]) * strides_[d];
    run /= box_.count[d];
  }
  return offset;
}

void ChunkOutput::restartChunk() {
  // What was handed on ends where the buffer starts.
  skip_ = std::max(skip_, at_);
  nextRun_ = 0;
  at_ = 0;
  fill_ = 0;
}

bool ChunkOutput::flush() {
  // The box's bytes in the buffer, gathered to its start in their order
  // (each piece moves down, never over one still to move).
  unsigned char* buffer = buffers_[slot_].get();
  const std::size_t from = std::max(skip_, at_);
  const std::size_t end = at_ + fill_;
  std::size_t gathered = 0;
  while (nextRun_ < runs_) {
    const std::size_t runStart = runOffset(nextRun_);
    const std::size_t runEnd = runStart + runBytes_;
    if (runStart >= end) break;
    const std::size_t first = std::max(runStart, from);
    const std::size_t last = std::min(runEnd, end);
    if (first < last) {
      std::memmove(buffer + gathered, buffer + (first - at_), last - first);
      gathered += last - first;
    }
    if (runEnd > end) break;
    ++nextRun_;
  }
  if (gathered > 0) {
    // The other buffer is free once the sink has taken it.
    if (!writer_.wait()) {
      sinkFailed_ = true;
      return false;
    }
    const unsigned char* piece = buffer;
    QV_SlabSink sink = sink_;
    void* context = context_;
    writer_.start([sink, context, piece, gathered] { return sink(piece, gathered, context) != 0; });
    slot_ ^= 1;
  }
  at_ += fill_;
  fill_ = 0;
  return true;
}

namespace {

constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kTrailerBytes = 4;

// The stored bytes of a chunk, a window at a time.
class Window {
 public:
  Window(const StoredStream& stream, std::size_t bytes) : stream_(stream), room_(bytes) {}
  bool make() {
    bytes_.reset(new (std::nothrow) unsigned char[room_]);
    return bytes_ != nullptr;
  }
  // Moves the window to start at the stored byte from, keeping what it
  // holds of it, and fills it as far as the chunk and its room allow.
  bool moveTo(std::size_t from) {
    if (from >= start_ && from <= start_ + held_) {
      const std::size_t kept = start_ + held_ - from;
      std::memmove(bytes_.get(), bytes_.get() + (from - start_), kept);
      held_ = kept;
    } else {
      held_ = 0;
    }
    start_ = from;
    const std::size_t want = std::min(room_, stream_.stored - start_) - held_;
    return readAt(start_ + held_, bytes_.get() + held_, want);
  }
  std::size_t start() const { return start_; }
  std::size_t end() const { return start_ + held_; }
  bool full() const { return held_ == room_; }
  bool atEnd() const { return end() == stream_.stored; }
  const unsigned char* at(std::size_t stored) const { return bytes_.get() + (stored - start_); }

 private:
  bool readAt(std::size_t stored, unsigned char* to, std::size_t bytes) {
    if (!readFileBytes(stream_.descriptor,
                       static_cast<hsize_t>(stream_.offset) + static_cast<hsize_t>(stored), to,
                       bytes)) {
      return false;
    }
    held_ += bytes;
    return true;
  }

  const StoredStream& stream_;
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t room_;
  std::size_t start_ = 0;
  std::size_t held_ = 0;
};

enum class Outcome { Done, Failed, OneThread };

std::uint32_t bigEndian32(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}

// The independent segments, a window at a time. OneThread when the stream
// is not one of those (or its windows or buffers are too small for its
// segments); Failed when reading or the sink fails.
Outcome inflateSegmented(const StoredStream& stream, Window* window, ChunkOutput* out) {
  if (!window->moveTo(0)) return Outcome::Failed;
  if (!codec::zlibHeaderTaken(window->at(0), window->end())) return Outcome::OneThread;
  std::size_t at = kHeaderBytes;
  std::size_t produced = 0;
  std::uint32_t adler = 1;
  codec::SegmentRun run;
  while (!run.ended) {
    const codec::SegmentStep step =
        codec::inflateSegments(window->at(at), window->end() - at, window->atEnd(), out->room(),
                               out->roomBytes(), stream.chunkBytes - produced, &run);
    switch (step) {
      case codec::SegmentStep::Progress:
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, run.adler, static_cast<z_off_t>(run.produced)));
        at += run.consumed;
        produced += run.produced;
        out->advance(run.produced);
        break;
      case codec::SegmentStep::NeedRoom:
        if (out->empty()) return Outcome::OneThread;
        if (!out->flush()) return Outcome::Failed;
        break;
      case codec::SegmentStep::NeedInput:
        if (window->atEnd() || (at == window->start() && window->full())) {
          return Outcome::OneThread;
        }
        if (!window->moveTo(at)) return Outcome::Failed;
        break;
      case codec::SegmentStep::Refused:
        return Outcome::OneThread;
    }
  }
  if (window->end() < at + kTrailerBytes && !window->atEnd() && !window->moveTo(at)) {
    return Outcome::Failed;
  }
  if (produced != stream.chunkBytes || window->end() < at + kTrailerBytes ||
      bigEndian32(window->at(at)) != adler) {
    return Outcome::OneThread;  // which fails as the stream deserves
  }
  return out->flush() ? Outcome::Done : Outcome::Failed;
}

struct InflateEnd {
  z_stream* stream;
  ~InflateEnd() { inflateEnd(stream); }
};

// The whole stream on this thread, as HDF5's deflate filter inflates it:
// zlib checks the header and the Adler-32; bytes after the stream's end
// are ignored; it must give exactly the chunk's size.
bool inflateOnOneThread(const StoredStream& stream, Window* window, ChunkOutput* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  InflateEnd end{&z};
  std::size_t produced = 0;
  std::size_t next = 0;  // the next stored byte to read
  for (;;) {
    if (z.avail_in == 0 && next < stream.stored) {
      if (!window->moveTo(next)) return false;
      z.next_in = const_cast<Bytef*>(window->at(next));
      z.avail_in = static_cast<uInt>(window->end() - next);
      next = window->end();
    }
    // Past the chunk's size, one byte of room shows whether the stream
    // would give more.
    unsigned char probe = 0;
    const std::size_t limit = std::min(out->roomBytes(), stream.chunkBytes - produced);
    if (limit == 0 && produced < stream.chunkBytes) {
      if (!out->flush()) return false;
      continue;
    }
    const bool probing = limit == 0;
    const uInt room = probing ? 1 : static_cast<uInt>(std::min<std::size_t>(limit, 1u << 30));
    z.next_out = probing ? &probe : out->room();
    z.avail_out = room;
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t gave = room - z.avail_out;
    if (probing && gave > 0) {
      return codec::sayDamage("gzip", "inflate: it gives more than the chunk's " +
                                          std::to_string(stream.chunkBytes) + " bytes");
    }
    if (!probing) {
      out->advance(gave);
      produced += gave;
    }
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && z.avail_in == 0 && next == stream.stored) {
      return codec::sayDamage("gzip", "inflate: the stream ends early, after " +
                                          std::to_string(produced) + " bytes");
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return codec::sayDamage("gzip", std::string("inflate: ") +
                                          (z.msg != nullptr ? z.msg : "it does not decode"));
    }
  }
  if (produced != stream.chunkBytes) {
    return codec::sayDamage("gzip", codec::sizeReason(produced, stream.chunkBytes));
  }
  return out->flush();
}

}  // namespace

StreamedChunk inflateStoredStream(const StoredStream& stream, std::size_t windowBytes,
                                  ChunkOutput* out) {
  // zlib counts its input in 32 bits.
  constexpr std::size_t kLargestWindow = std::size_t{1} << 30;
  Window window(stream, std::clamp<std::size_t>(windowBytes, kHeaderBytes + kTrailerBytes,
                                                kLargestWindow));
  if (!window.make()) return StreamedChunk::NoMemory;
  Outcome outcome = inflateSegmented(stream, &window, out);
  if (outcome == Outcome::OneThread) {
    out->restartChunk();
    outcome = inflateOnOneThread(stream, &window, out) ? Outcome::Done : Outcome::Failed;
  }
  if (outcome == Outcome::Done) return StreamedChunk::Done;
  return out->sinkFailed() ? StreamedChunk::SinkFailed : StreamedChunk::Damaged;
}

}  // namespace qv

/*
 * Hands the values of a plane to a callback, in row-major pieces, as often as the caller asks.
 * Values given in memory go over in one call; a slab of a dataset is either read once and held, or
 * streamed again in pieces on each pass. The first pass over a dataset decides between the two.
 * When a read fails, the pass returns false and the reason is kept for the caller.
 */
#include "picture/picture.h"

#include <cstring>
#include <new>

#include "access/access.h"
#include "read/read.h"

namespace qv::picture {

namespace {

// A slab this much smaller than the budget is read once and held, so that
// every pass after the first costs no read.
constexpr std::size_t kHeldShare = 4;

struct StreamState {
  const PlanePasses::Take* take;
  std::size_t elementSize;
  std::uint64_t next = 0;  // index of the first value of the next piece
};

// Refuses a piece that ends inside a value. The index moves on only after the callback has run:
// with 8-byte values, pieces of 4096 and 1024 bytes start at 0 and 512, and next ends at 640.
int takePiece(const void* data, std::size_t bytes, void* context) {
  auto* state = static_cast<StreamState*>(context);
  if (bytes % state->elementSize != 0) return 0;
  std::uint64_t count = bytes / state->elementSize;
  (*state->take)(data, count, state->next);
  state->next += count;
  return 1;
}

// The name of the open file, "" when HDF5 cannot tell it.
std::string nameOfFile(hid_t file) {
  // The first call only asks for the length, which leaves out the terminating null; the buffer has
  // one byte more for it, cut off again below.
  ssize_t length = H5Fget_name(file, nullptr, 0);
  if (length <= 0) return "";
  std::string name(static_cast<std::size_t>(length) + 1, '\0');
  if (H5Fget_name(file, &name[0], name.size()) < 0) return "";
  name.resize(static_cast<std::size_t>(length));
  return name;
}

// The first line of the library's reasons since they were last cleared.
std::string firstReason() {
  const char* said = libraryReasons();
  if (said == nullptr) return "";
  const char* end = std::strchr(said, '\n');
  return end != nullptr ? std::string(said, end) : std::string(said);
}

}  // namespace

// The node is kept by address, so it must outlive this object. A budget of 0 takes the default
// one.
PlanePasses::PlanePasses(hid_t file, const QV_Node& node, const hsize_t* start,
                         const hsize_t* count, std::size_t elementSize, std::uint64_t total,
                         std::size_t budget)
    : file_(file),
      node_(&node),
      start_(start),
      count_(count),
      elementSize_(elementSize),
      total_(total),
      budget_(budget != 0 ? budget : streamBudget()) {}

PlanePasses::PlanePasses(const void* values, std::size_t elementSize, std::uint64_t total)
    : given_(values), elementSize_(elementSize), total_(total) {}

// False sends the caller on to streaming; true means only that the read was tried.
bool PlanePasses::holdWhole() {
  triedHolding_ = true;
  const std::uint64_t bytes = total_ * elementSize_;
  // With a budget of 64 MiB, a slab of up to 16 MiB is held.
  if (bytes > budget_ / kHeldShare) return false;
  try {
    held_.resize(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  clearLibraryMessages();
  if (readDatasetSlabWithin(file_, node_->name, node_->ndims, start_, count_, held_.data(),
                            held_.size(), budget_ / kHeldShare) != 1) {
    failed();
    held_.clear();
    return true;  // tried and failed: why_ says why
  }
  return true;
}

bool PlanePasses::pass(const Take& take) {
  if (given_ != nullptr) {
    take(given_, total_, 0);
    return true;
  }
  if (!triedHolding_ && holdWhole() && held_.empty()) return false;
  if (!held_.empty()) {
    take(held_.data(), total_, 0);
    return true;
  }
  clearLibraryMessages();
  StreamState state{&take, elementSize_};
  // A stream that reports success still fails the pass if its values don't add up to the total.
  // The callback may have taken some pieces by then, so its results are incomplete whenever this
  // returns false.
  if (streamDatasetSlabs(file_, node_->name, node_->ndims, start_, count_, budget_, takePiece,
                         &state) != 1 ||
      state.next != total_) {
    failed();
    return false;
  }
  return true;
}

// Looks for a filter that cannot be decoded first, then falls back to the library's own message,
// then to a fixed text, so why_ is never left empty.
void PlanePasses::failed() {
  const std::string fileName = nameOfFile(file_);
  const int filterId = fileName.empty() ? 0 : undecodableFilter(fileName.c_str(), node_->name);
  if (filterId != 0) {
    const char* name = filterName(filterId);
    why_ = "'" + std::string(node_->name) + "' is compressed with filter " +
           std::to_string(filterId) + (name != nullptr ? " (" + std::string(name) + ")" : "") +
           ", which cannot be decoded here";
    return;
  }
  why_ = firstReason();
  if (why_.empty()) why_ = "Failed to fetch data";
}

}  // namespace qv::picture

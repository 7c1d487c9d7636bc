// Internal: a deflated chunk too large to be held in memory, kept as it is
// made in an unnamed temporary file beside its dataset's file, then stored
// in the place HDF5 reserves for it.
#ifndef QV_WRITE_SPILLED_CHUNK_H
#define QV_WRITE_SPILLED_CHUNK_H

#include <hdf5.h>

#include <cstddef>

namespace qv {

class SpilledChunk {
 public:
  // For the chunks of dataset, its temporary file made. Usable only where
  // that could be made, HDF5 writes the file (a regular file) through one
  // descriptor and the addresses it gives count from the file's start (no
  // user block).
  explicit SpilledChunk(hid_t dataset);
  ~SpilledChunk();
  SpilledChunk(const SpilledChunk&) = delete;
  SpilledChunk& operator=(const SpilledChunk&) = delete;

  bool usable() const { return fileDescriptor_ >= 0 && temporary_ >= 0; }
  // The bytes of the chunk kept so far.
  std::size_t size() const { return size_; }
  // Keeps the next size bytes of the chunk's stored form. False when they
  // cannot be written; noteFailure then notes why. Calls no HDF5, so it
  // may run on a thread of its own (one append at a time).
  bool append(const unsigned char* bytes, std::size_t size);
  // Notes the reason of the append that failed as noteWriteFailure notes
  // a failure.
  void noteFailure() const;
  // Stores the bytes kept as the chunk whose first element is at offset
  // (already filtered, none skipped): a direct chunk write of that many
  // zero bytes, read from pages never written (which hold no memory),
  // lets HDF5 place the chunk and write its index; once HDF5 confirms the
  // chunk's address and size and has flushed what it holds, the bytes are
  // copied there. Then empty for the next chunk. False when any of it
  // fails. Every failure is noted as noteWriteFailure notes it.
  bool store(const hsize_t* offset);

 private:
  bool failed(int reason);
  bool placedAt(const hsize_t* offset, haddr_t* address);

  hid_t dataset_;
  int fileDescriptor_ = -1;  // HDF5's own, of the dataset's file
  int temporary_ = -1;
  std::size_t size_ = 0;
  int appendReason_ = 0;  // errno of the append that failed
};

}  // namespace qv

#endif

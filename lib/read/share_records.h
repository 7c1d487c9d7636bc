/* Internal: the records a scan of one share of a file's members hands to
   the process that merges the shares: a header naming the share, each node
   appended (kind, name and, for a listing scan, its facts and an object's
   identity), each soft or external link met (for a listing scan), each
   object left out, and an end that says whether the share's scan succeeded. The
   bytes stay on one machine between processes of one build, so numbers go
   in native form; the reader checks every length, so that a stream cut
   short (a worker that died) or one that makes no sense is refused whole. */
#ifndef QV_READ_SHARE_RECORDS_H
#define QV_READ_SHARE_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "access/hdf5_compat.h"
#include "read/read.h"

namespace qv {

/* Which part of the start group's members a stream holds. */
struct ShareHeader {
  std::uint64_t memberCount = 0;  // members of the start group, as its scan saw them
  std::uint32_t shares = 0;       // parts they were split into
  std::uint32_t share = 0;        // this stream's part
  std::uint32_t withFacts = 0;    // 1 when each node carries its facts
};

struct SharedLeftOut {
  const char* name = "";  // the full name, "/..."
  NodeKind kind = UNDEFINED_NODE;
  int reason = 0;
  NodeKind listedKind = UNDEFINED_NODE;
};

/* Told of each record of a stream in order, while it is read. */
class ShareVisitor {
 public:
  /* facts is nullptr when the stream carries none (the reader's own, which
     the visitor may change); id is the object's
     identity (its fileno that of the writer's file), nullptr for an
     attribute or when the stream carries no facts. facts->aliasOf is not
     carried: the reader knows it from the identities. */
  virtual void node(NodeKind kind, const char* name, QV_NodeFacts* facts,
                    const ObjectId* id) = 0;
  virtual void link(const char* name, const QV_LinkFact& link) = 0;
  virtual void leftOut(const SharedLeftOut& object) = 0;

 protected:
  ~ShareVisitor() = default;
};

void appendShareHeader(std::string* bytes, const ShareHeader& header);
/* facts may be nullptr when the stream carries none; id is read for an
   object's node when facts are given. */
void appendSharedNode(std::string* bytes, const QV_Node& node, const QV_NodeFacts* facts,
                      const ObjectId& id);
void appendSharedLink(std::string* bytes, const char* name, const QV_LinkFact& link);
void appendSharedLeftOut(std::string* bytes, const QV_LeftOut& object);
void appendShareEnd(std::string* bytes, bool scanned);

/* Reads a whole stream: its header into *header, whether its scan
   succeeded into *scanned, and each record to visitor (when not nullptr;
   the texts handed over last only for the call). Returns false when the
   bytes are not one whole stream (cut short, a record that makes no sense,
   bytes after its end): read it once without a visitor to know that
   before its records are used. */
bool readShareRecords(const std::string& bytes, ShareHeader* header, bool* scanned,
                      ShareVisitor* visitor);

/* scanFileShare's plain scan of share share, which also hands back its
   list (the caller destroys it), the share's nodes from *first on;
   nullptr when the records could not be made or written whole. */
QV_NodeList* scanFileShareKept(const char* fileName, int share, int processes, int fd,
                               int* first);

/* Writes bytes whole to fd; false when it could not. */
bool writeShareBytes(int fd, const std::string& bytes);
/* Reads every descriptor of fds to its end (or its first error) into the
   text of the same place, all at once, so that no worker waits on a full
   pipe. */
void readShareStreams(const std::vector<int>& fds, std::vector<std::string>* texts);

}  // namespace qv

#endif

/* Internal: what a worker making the references of one share of a file's
   objects hands to the process that writes them. Its references are text
   (the entries as one process writes them) broken by the records that
   depend on what came before the share: an object left out (which the
   writer names and lists in order) and the attributes of an array with a
   dimension named after its extent alone (phony_dim_N, N counting the
   extents the whole file met before). A header names the share and the
   objects it describes, and an end marks a stream handed over whole. Numbers go in native form (the bytes
   stay between processes of one build); the reader checks every length. */
#ifndef QV_READ_REFERENCE_FRAMES_H
#define QV_READ_REFERENCE_FRAMES_H

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

/* The attributes of an array whose dimensions the writer names: the
   attributes' own pairs ("{...}", or "{}"), the names of the dimensions
   ("" for one named after its extent), their extents, and the enum
   members' JSON ("" for none). */
struct NamedDimensions {
  std::string pairs;
  std::vector<std::string> names;
  std::vector<std::uint64_t> extents;
  std::string enumMembers;
};

/* The groups and datasets a share describes: how many, and the names of
   its first and last ("" for none), which place them in the whole scan. */
struct FramedObjects {
  std::uint64_t count = 0;
  std::string first;
  std::string last;
};

class ReferenceFrameVisitor {
 public:
  virtual void text(const std::string& entries) = 0;
  virtual void leftOut(const std::string& name, const std::string& reason) = 0;
  virtual void attributes(const std::string& key, const NamedDimensions& array) = 0;

 protected:
  ~ReferenceFrameVisitor() = default;
};

void appendFrameHeader(std::string* bytes, std::uint32_t share, const FramedObjects& objects);
void appendTextFrame(std::string* bytes, const std::string& entries);
void appendLeftOutFrame(std::string* bytes, const std::string& name, const std::string& reason);
void appendAttributesFrame(std::string* bytes, const std::string& key,
                           const NamedDimensions& array);
void appendFrameEnd(std::string* bytes);

/* Whether bytes are one whole stream of the share given, with the objects
   it describes in *objects; when they are and visitor is not nullptr,
   tells it each record in order. Read once without a visitor to know a
   stream is whole before its records are used. */
bool readReferenceFrames(const std::string& bytes, std::uint32_t share, FramedObjects* objects,
                         ReferenceFrameVisitor* visitor);

}  // namespace qv

#endif

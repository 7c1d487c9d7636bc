/* Internal: the facts a listing gives of a dataset or an attribute, read
   from an open object. */
#ifndef QV_READ_NODE_FACTS_H
#define QV_READ_NODE_FACTS_H

#include <hdf5.h>

#include <cstddef>
#include <functional>
#include <string>

#include "access/handle.h"

#include "read/read.h"

namespace qv {

/* Facts reused from node to node, cleared between them: most of their
   bytes are the filters' parameter rows, and only the rows of the filters
   the last node had are cleared again (the rest are still zero). */
class ReusedFacts {
 public:
  ReusedFacts() noexcept;
  /* Clears the facts as a memset of the whole would, and returns them. */
  QV_NodeFacts* clear() noexcept;
  QV_NodeFacts* get() noexcept { return &facts_; }

 private:
  QV_NodeFacts facts_;
};

/* The format names, element sizes and descriptions of the stored types
   met during one scan: the objects of a file mostly share a few types, and
   working out a type's costs more than comparing it with those kept. Only
   numbers and fixed-length strings are kept, whose equality in HDF5's
   comparison settles all that is worked out of them (a compound or an enum
   compares equal to one with the same members in another order). */
class TypeAnswers {
 public:
  /* Sets facts' format, elementSize, storedElementSize, typeJson and
     typeText for the stored type, whose class facts holds. The
     descriptions stay valid until the next call. */
  void describe(hid_t storedType, QV_NodeFacts* facts);
  /* Sets typeJson and typeText alone. */
  void describeText(hid_t storedType, QV_NodeFacts* facts);

 private:
  struct Answer {
    Handle type;
    char format[QV_FORMAT_LENGTH] = "";
    std::size_t elementSize = 0;
    std::size_t storedElementSize = 0;
    std::string json;
    std::string text;
  };
  static constexpr int kKept = 4;
  const Answer* find(hid_t storedType) const;
  static void tell(const Answer& answer, QV_NodeFacts* facts);

  Answer kept_[kKept];
  int count_ = 0;
  int next_ = 0;      // the one a new answer replaces
  Answer unkept_;     // the answer for a type that is not kept
};

/* Sets format, typeClass, the extents, elementSize and bytes from the
   stored type and the dataspace, and described to 1 when both could be
   read; with types, the type's descriptions too. */
void describeValueShape(hid_t storedType, hid_t space, QV_NodeFacts* facts,
                        TypeAnswers* types = nullptr);

/* What filterDecodable said of the filters met during one scan: asking
   HDF5 of a filter it does not have makes it search its plugin
   directories, which would otherwise be done again for every dataset. */
class FilterAnswers {
 public:
  int decodable(int filterId);

 private:
  struct Answer {
    int id;
    int decodable;
  };
  Answer answers_[QV_MAX_FILTERS] = {};
  int count_ = 0;
};

/* Sets layout, the chunk extents, the filters with their parameters,
   storedBytes, the maximum extents and the fill value of an open dataset
   of that stored type and dataspace, whose shape facts holds already. */
void describeStorage(hid_t dataset, hid_t storedType, hid_t space, FilterAnswers* filters,
                     QV_NodeFacts* facts);

/* Reads one number into number, of the native type memoryType; false when
   it cannot. */
using NumberReader = std::function<bool(hid_t memoryType, void* number)>;

/* Writes the number read of a stored integer or floating-point type in its
   shortest decimal form ("nan", "inf", "-inf" where not finite) into text,
   of capacity bytes, and returns its length: 0 for another type or a read
   that fails. */
std::size_t numberText(hid_t storedType, const NumberReader& read, char* text,
                       std::size_t capacity);

/* Sets the value of an open attribute of one number or string, whose shape
   facts holds already; leaves valueKind QV_VALUE_NONE for any other. */
void readShortValue(hid_t attribute, hid_t storedType, QV_NodeFacts* facts);

}  // namespace qv

#endif

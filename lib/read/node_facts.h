/* Internal: the facts a listing gives of a dataset or an attribute, read
   from an open object. */
#ifndef QV_READ_NODE_FACTS_H
#define QV_READ_NODE_FACTS_H

#include <hdf5.h>

#include <cstddef>
#include <functional>

#include "read/read.h"

namespace qv {

/* Sets format, typeClass, the extents, elementSize and bytes from the
   stored type and the dataspace, and described to 1 when both could be
   read. */
void describeValueShape(hid_t storedType, hid_t space, QV_NodeFacts* facts);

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

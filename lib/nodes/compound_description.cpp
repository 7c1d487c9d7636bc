// Compound type descriptions: members, their list, and release.
#include <cstdlib>
#include <cstring>

#include "access/messages.h"
#include "nodes/node_fields.h"
#include "nodes/nodes.h"

namespace {
// Builds and frees the in-memory description of a compound type: a record holding a growing array
// of pointers to separately allocated members. A member is created first and then appended; from
// that moment the description owns it and frees it along with itself. Failures come back as
// nullptr or 0.
constexpr int kMemberGrowth = 20;
}

extern "C" {

// Checks every argument that can be refused before allocating, so a refused call has nothing to
// free. Texts and extents are copied into the record, while offset and size are stored as given,
// without a check.
CompoundTypeAttribute* createCompoundTypeAttribute(const char* attrName, int offset,
                                                   const char* format, int size, int ndims,
                                                   const int* dims) {
  if (attrName == nullptr) {
    qv::verboseMessage("Impossible to have an attribute without a name in a compound attribute\n");
    return nullptr;
  }
  if (format == nullptr) {
    qv::verboseMessage("Impossible to have an attribute without a format in a compound type\n");
    return nullptr;
  }
  // A length equal to QV_NAME_LENGTH is refused as well, because the terminating zero needs a
  // place. The copies below ignore copyField's result and rely on this test.
  if (std::strlen(attrName) >= QV_NAME_LENGTH || std::strlen(format) >= QV_NAME_LENGTH) {
    qv::verboseMessage("Compound member name or format is longer than %d characters\n",
                       QV_NAME_LENGTH - 1);
    return nullptr;
  }
  // With ndims 0 a null dims is accepted, since the copy loop below then does not run.
  if (ndims < 0 || ndims > QV_MAX_RANK || (ndims > 0 && dims == nullptr)) {
    qv::verboseMessage("Compound member '%s' has rank %d, should be between 0-4\n", attrName,
                       ndims);
    return nullptr;
  }
  CompoundTypeAttribute* member =
      static_cast<CompoundTypeAttribute*>(std::calloc(1, sizeof(CompoundTypeAttribute)));
  if (member == nullptr) {
    qv::verboseMessage("Failed to allocate CompoundTypeAttribute description\n");
    return nullptr;
  }
  qv::copyField(member->attrName, sizeof member->attrName, attrName);
  member->offset = offset;
  member->size = size;
  qv::copyField(member->format, sizeof member->format, format);
  member->ndims = ndims;
  // Entries from ndims on keep the 0 that calloc gave them: ndims 2 with extents 3 and 4 fills
  // dims[0] and dims[1] only.
  for (int i = 0; i < ndims; ++i) member->dims[i] = dims[i];
  return member;
}

void destroyCompoundTypeAttribute(CompoundTypeAttribute* member) { std::free(member); }

CompoundTypeDescription* createCompoundTypeDescription(void) {
  CompoundTypeDescription* description =
      static_cast<CompoundTypeDescription*>(std::calloc(1, sizeof(CompoundTypeDescription)));
  if (description == nullptr) {
    qv::verboseMessage("Failed to allocate memory for CompoundTypeDescription\n");
    return nullptr;
  }
  description->typeName[0] = '\0';
  description->size = 0;
  description->attributes = static_cast<CompoundTypeAttribute**>(
      std::calloc(kMemberGrowth, sizeof(CompoundTypeAttribute*)));
  if (description->attributes == nullptr) {
    qv::verboseMessage("Failed to allocate memory for CompoundTypeDescription list\n");
    // The caller gets only nullptr, so the half-built record must be freed here.
    std::free(description);
    return nullptr;
  }
  description->attributeCount = 0;
  description->attributeCapacity = kMemberGrowth;
  description->objno[0] = 0;
  description->objno[1] = 0;
  return description;
}

// Frees the members before the array that leads to them, and the array before the record. A member
// may therefore stand in one description only, and only once.
void destroyCompoundTypeDescription(CompoundTypeDescription* description) {
  if (description == nullptr) return;
  if (description->attributes != nullptr) {
    for (int i = 0; i < description->attributeCount; ++i) {
      destroyCompoundTypeAttribute(description->attributes[i]);
    }
    std::free(description->attributes);
  }
  std::free(description);
}

// Returns 1 once the description has taken over the member. On 0 the member still belongs to the
// caller, who must release it.
int appendCompoundTypeAttribute(CompoundTypeDescription* description,
                                CompoundTypeAttribute* member) {
  if (member == nullptr) {
    qv::verboseMessage("Trying to add compound type attribute which is NULL\n");
    return 0;
  }
  if (description == nullptr) return 0;
  // Growing one entry early keeps a null pointer behind the last member: at capacity 20, the
  // append that finds count 19 first enlarges the array to 40.
  if (description->attributeCount >= description->attributeCapacity - 1) {
    int capacity = description->attributeCapacity + kMemberGrowth;
    void* grown = std::realloc(description->attributes,
                               sizeof(CompoundTypeAttribute*) * static_cast<std::size_t>(capacity));
    // A failed realloc leaves the old array valid, so the description keeps it and its members
    // until the new pointer is known to be good.
    if (grown == nullptr) {
      qv::verboseMessage("Serious memory error occured when reallocating compound attr list\n");
      return 0;
    }
    description->attributes = static_cast<CompoundTypeAttribute**>(grown);
    // realloc does not clear the added entries. The loop starts at the old capacity, so it must
    // run before the capacity field is updated.
    for (int i = description->attributeCapacity; i < capacity; ++i) {
      description->attributes[i] = nullptr;
    }
    description->attributeCapacity = capacity;
  }
  description->attributes[description->attributeCount] = member;
  description->attributeCount += 1;
  return 1;
}

CompoundTypeDescription* copyCompoundTypeDescription(const CompoundTypeDescription*) {
  qv::alwaysMessage("copyCompoundTypeDescription not implemented yet!!!\n");
  return nullptr;
}

}  // extern "C"

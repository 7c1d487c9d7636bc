// Type definitions and their compound member definitions.
#include <cstdlib>

#include "access/messages.h"
#include "deftree/deftree.h"
#include "deftree/list_growth.h"
#include "deftree/owned_text.h"

namespace {

const qv::ListMessages kMemberMessages = {"Failed to allocate memory for compound attrs in type\n",
                                          "Programming error in addCompoundAttributeToType\n"};

// Copies text into *target; false when text was given but could not be copied.
bool copyInto(char** target, const char* text) {
  *target = qv::copyText(text);
  return text == nullptr || *target != nullptr;
}

// The chain stops at the first failed copy. The texts after it are still null from calloc, so
// destroyCompoundAttributeDef can release the half-filled member.
bool copyCarriedTexts(CompoundAttributeDef_t* member, const TypeDef_t* inType) {
  return copyInto(&member->auxTextA, inType->auxTextA) &&
         copyInto(&member->auxTextB, inType->auxTextB) &&
         copyInto(&member->auxTextC, inType->auxTextC) &&
         copyInto(&member->auxTextD, inType->auxTextD) &&
         copyInto(&member->auxTextE, inType->auxTextE);
}

}  // namespace

extern "C" {

TypeDef_t* createTypeDef(void) {
  // A refCount of 0 means no list holds the type, so a dataset or attribute it is attached to
  // releases it unless it is listed first.
  return static_cast<TypeDef_t*>(std::calloc(1, sizeof(TypeDef_t)));
}

void destroyTypeDef(TypeDef_t* type) {
  if (type == nullptr) return;
  qv::releaseText(&type->auxTextA);
  qv::releaseText(&type->auxTextB);
  qv::releaseText(&type->auxTextC);
  qv::releaseText(&type->auxTextD);
  qv::releaseText(&type->auxTextE);
  qv::releaseText(&type->auxTextF);
  if (type->members != nullptr) {
    // Each member is its own allocation and has to go before the pointer array that leads to it.
    for (int i = 0; i < type->memberCount; ++i) destroyCompoundAttributeDef(type->members[i]);
    std::free(type->members);
  }
  std::free(type);
}

CompoundAttributeDef_t* createCompoundAttributeDef(const char* name) {
  auto* member =
      static_cast<CompoundAttributeDef_t*>(std::calloc(1, sizeof(CompoundAttributeDef_t)));
  // When calloc failed, copyInto is not reached, and free accepts null, so one branch serves both
  // failures.
  if (member == nullptr || !copyInto(&member->name, name)) {
    std::free(member);
    qv::alwaysMessage("Failed to allocate memory for CompoundAttributeDef_t\n");
    return nullptr;
  }
  return member;
}

void destroyCompoundAttributeDef(CompoundAttributeDef_t* member) {
  if (member == nullptr) {
    qv::verboseMessage("Trying to deallocate NULL attribute\n");
    return;
  }
  qv::releaseText(&member->name);
  qv::releaseText(&member->auxTextA);
  qv::releaseText(&member->auxTextB);
  qv::releaseText(&member->auxTextC);
  qv::releaseText(&member->auxTextD);
  qv::releaseText(&member->auxTextE);
  std::free(member);
}

// The texts are copied, not shared, so the type and the member can be destroyed in either order.
// The member's ndims, dims and auxNumberF are not taken from the type and stay 0 for the caller to
// fill.
CompoundAttributeDef_t* createCompoundFromType(const TypeDef_t* inType, const char* name) {
  if (inType == nullptr) {
    qv::verboseMessage("inType to createCompoundFromType is NULL, will create blank\n");
    return createCompoundAttributeDef(name);
  }
  CompoundAttributeDef_t* member = createCompoundAttributeDef(name);
  if (member == nullptr) return nullptr;
  member->auxNumberA = inType->auxNumberA;
  member->auxNumberB = inType->auxNumberB;
  if (!copyCarriedTexts(member, inType)) {
    // This also releases the name and whichever texts were already copied.
    destroyCompoundAttributeDef(member);
    return nullptr;
  }
  return member;
}

int addCompoundAttributeToType(TypeDef_t* type, CompoundAttributeDef_t* member) {
  if (type == nullptr) {
    qv::verboseMessage("Trying to add a compound attribute to a non existing type\n");
    return -1;
  }
  // Growth may move the array of pointers but not the members, so a pointer to a member stays
  // valid across later adds, unlike pointers to datasets and sub-groups. The entry is null until
  // the member is stored in it.
  CompoundAttributeDef_t** slot =
      qv::appendEntry(type->members, type->memberCount, type->memberCapacity,
                      static_cast<CompoundAttributeDef_t*>(nullptr), kMemberMessages);
  if (slot == nullptr) return -1;
  *slot = member;
  return 0;
}

}  // extern "C"

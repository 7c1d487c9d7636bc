// Internal: the texts that definition tree records own, allocated with
// malloc so that C callers can fill and free them too.
#ifndef QV_DEFTREE_OWNED_TEXT_H
#define QV_DEFTREE_OWNED_TEXT_H

namespace qv {

// A malloc'd copy of text (free() releases it); nullptr for nullptr or when
// memory is short.
char* copyText(const char* text);

// Frees *text and leaves nullptr behind.
void releaseText(char** text);

}  // namespace qv

#endif

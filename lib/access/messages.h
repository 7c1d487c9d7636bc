/* Internal: the library's two message printers. Both print one formatted
   line to standard error; the texts passed in already end in "\n". */
#ifndef QV_ACCESS_MESSAGES_H
#define QV_ACCESS_MESSAGES_H

namespace qv {

/* Printed only while the library's verbose flag is 1. */
void verboseMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Printed whatever the verbose flag says. */
void alwaysMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* A line that says why a call failed, for the caller's user: printed like a
   verbose message and kept besides among the reasons (libraryReasons), which
   a quiet program shows under its own message. */
void reasonMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qv

#endif

/* Internal: the library's two message printers. Both print one formatted
   line to standard error; the texts passed in already end in "\n". */
#ifndef QV_ACCESS_MESSAGES_H
#define QV_ACCESS_MESSAGES_H

#include <string>

namespace qv {

/* Printed only while the library's verbose flag is 1. */
void verboseMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Printed whatever the verbose flag says. */
void alwaysMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* A line that says why a call failed, for the caller's user: printed like a
   verbose message and kept besides among the reasons (libraryReasons), which
   a quiet program shows under its own message. */
void reasonMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The lines the library says on this thread while one lives, reasons
   among them, are not kept past it (the record is put back as it was): for work whose messages are
   not the caller's concern, such as a probe of the whole file made before
   the real work. */
class MessagesLeftUnkept {
 public:
  MessagesLeftUnkept();
  ~MessagesLeftUnkept();
  MessagesLeftUnkept(const MessagesLeftUnkept&) = delete;
  MessagesLeftUnkept& operator=(const MessagesLeftUnkept&) = delete;

 private:
  std::string kept_;
  std::string keptReasons_;
};

}  // namespace qv

#endif

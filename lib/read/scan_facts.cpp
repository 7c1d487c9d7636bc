// The listing scan: the structure scan, with the facts of every dataset and
// attribute read while the scan has the object's file open.
#include "read/facts_watcher.h"
#include "read/read.h"
#include "read/scan_watcher.h"

extern "C" QV_NodeList* scanFileWithFacts(const char* fileName, QV_FactsVisitor visit,
                                          void* data) {
  return scanFileWithLinks(fileName, visit, nullptr, data);
}

extern "C" QV_NodeList* scanFileWithLinks(const char* fileName, QV_FactsVisitor visit,
                                          QV_LinkVisitor links, void* data) {
  qv::FactsWatcher watcher(visit, links, data);
  QV_NodeList* list = qv::scanWatched(fileName, ".", &watcher);
  watcher.finish();
  return list;
}

// qvshow's listings of a file: the plain one (name and kind word), and the
// detailed ones of -l and -j.
#ifndef QV_TOOLS_QVSHOW_LISTING_H
#define QV_TOOLS_QVSHOW_LISTING_H

#include <vector>

namespace qvshow {

enum class ListingForm { kPlain, kLong, kJson };

// Lists the file on standard output in the form given, names what the scan
// left out on standard error, and returns the program's exit status: 0 for
// a whole listing written, else 1. A group (its full name, "" or "/" for
// the root) limits the listing to that group and all below it.
int listFile(const char* fileName, ListingForm form, const char* group = "");
// The same, merging the records of the workers that scan the other shares
// of the file from shareFds (see scanFileWithShares); none: one process.
int listFile(const char* fileName, ListingForm form, const char* group,
             const std::vector<int>& shareFds);

}  // namespace qvshow

#endif

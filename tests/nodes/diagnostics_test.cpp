// The diagnostic listings of a node list and of a compound description.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "nodes/nodes.h"
#include "node_lists.h"
#include "support/capture.h"
#include "support/library_state.h"

namespace {

// Compares the exact text written by printNodeKind and dumpCompoundDescription with what is
// expected. Each call runs inside qvtest::capture, which keeps standard output and standard error
// apart, so listings and complaints can be checked separately. The global verbose is set before
// the capture where a test depends on it.
class Diagnostics : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
};

TEST_F(Diagnostics, PrintNodeKindListsEveryNodeInOrder) {
  qvtest::OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"},
                                           {ATTRIBUTE_NODE, "/g/a"},
                                           {DATASET_NODE, "/g/d"},
                                           {DATATYPE_NODE, "/t"},
                                           {UNDEFINED_NODE, "/u"},
                                           {GROUP_NODE, "/odd"}});
  ASSERT_NE(list, nullptr);
  // Overwrites the group kind given by listOf, to reach the fallback: a kind the listing has no
  // words for is printed as UNDEFINED, like a real UNDEFINED_NODE.
  list->nodes[5]->kind = 7;
  verbose = 1;
  qvtest::Captured printed = qvtest::capture([&] { printNodeKind(list.get()); });
  EXPECT_EQ(printed.out,
            "Name /g is a group\n"
            "Name /g/a is an attribute\n"
            "Name /g/d is a dataset\n"
            "Name /t is a datatype\n"
            "Name /u is UNDEFINED\n"
            "Name /odd is UNDEFINED\n");
  EXPECT_EQ(printed.err, "");
}

TEST_F(Diagnostics, AnEmptyListPrintsNothing) {
  qvtest::OwnedList list = qvtest::newList();
  verbose = 1;
  qvtest::Captured printed = qvtest::capture([&] { printNodeKind(list.get()); });
  // The joined text is empty only if both streams are, so one check covers them.
  EXPECT_EQ(printed.out + printed.err, "");
}

TEST_F(Diagnostics, DumpCompoundDescriptionPrintsNameAndMembers) {
  // Released by hand at the end. The checks in between are EXPECT, so a mismatch still reaches the
  // destroy call.
  CompoundTypeDescription* description = createCompoundTypeDescription();
  const int four[1] = {4};
  const int grid[2] = {2, 3};
  // A scalar member has rank 0 and no extents, hence the null pointer; members with a rank pass an
  // array of that many extents.
  appendCompoundTypeAttribute(description, createCompoundTypeAttribute("width", 0, "int", 4, 0, nullptr));
  appendCompoundTypeAttribute(description,
                              createCompoundTypeAttribute("corners", 8, "double", 8, 1, four));
  appendCompoundTypeAttribute(description,
                              createCompoundTypeAttribute("grid", 40, "short", 2, 2, grid));
  appendCompoundTypeAttribute(description,
                              createCompoundTypeAttribute("title", 52, "string", 64, 0, nullptr));
  // The size is where the last member ends: 8 + 4 x 8 = 40, 40 + 6 x 2 = 52, 52 + 64 = 116.
  description->size = 116;
  // Neither the size nor the object number appears in the expected text.
  description->objno[0] = 1234;
  verbose = 1;
  // Dumped before a name is set, to show that an empty name still prints its quotes.
  qvtest::Captured unnamed = qvtest::capture([&] { dumpCompoundDescription(description); });
  // snprintf is bounded by the size of the array, so the name stays terminated.
  std::snprintf(description->typeName, sizeof description->typeName, "%s", "/image_type");
  qvtest::Captured named = qvtest::capture([&] { dumpCompoundDescription(description); });
  const std::string members =
      "ATTRIBUTE 'width' format 'int' with rank '0'\n"
      "ATTRIBUTE 'corners' format 'double' with rank '1'\n"
      "ATTRIBUTE 'grid' format 'short' with rank '2'\n"
      "ATTRIBUTE 'title' format 'string' with rank '0'\n";
  EXPECT_EQ(unnamed.out, "COMPOUND TYPE: ''\n" + members);
  EXPECT_EQ(named.out, "COMPOUND TYPE: '/image_type'\n" + members);
  EXPECT_EQ(unnamed.err + named.err, "");
  destroyCompoundTypeDescription(description);
}

TEST_F(Diagnostics, ADescriptionWithoutMembersPrintsOnlyItsName) {
  CompoundTypeDescription* description = createCompoundTypeDescription();
  qvtest::Captured printed = qvtest::capture([&] { dumpCompoundDescription(description); });
  EXPECT_EQ(printed.out, "COMPOUND TYPE: ''\n");
  EXPECT_EQ(printed.err, "");
  destroyCompoundTypeDescription(description);
}

TEST_F(Diagnostics, NoDescriptionPrintsOnlyAVerboseComplaint) {
  // Standard output stays empty at both settings; only verbose 1 adds the line on standard error.
  for (int talk : {0, 1}) {
    verbose = talk;
    qvtest::Captured printed = qvtest::capture([] { dumpCompoundDescription(nullptr); });
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, talk == 1 ? "Can not scan NULL list\n" : "");
  }
}

}  // namespace

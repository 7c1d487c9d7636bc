// Every attribute, dataset and named type of the h5py fixtures, fetched by
// the library, against what h5py reads for it in native form.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "read/read.h"
#include "support/hdf5_objects.h"

namespace {

// Empty fields are kept: "a", tab, tab, "b" gives "a", "" and "b", and an empty line gives one
// empty field, so parseValues can always look at f[0].
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    // After the last tab, tab is npos and the count huge; substr clips it to the end of the line.
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Empty text gives no extents, which is how a scalar is listed; "3,4" gives 3 and 4.
std::vector<long> extents(const std::string& text) {
  std::vector<long> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stol(item));
  return out;
}

// Two hex digits make a byte, so "0aff" gives the two bytes 0x0a and 0xff; an odd digit at the end
// is dropped.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// parseValues fills this by position in braces, so the order of the fields must follow the order
// it passes them in.
struct Member {
  std::string name;
  int offset = 0;
  std::string format;
  int size = 0;
  std::vector<long> dims;
};

struct Expected {
  std::string kind;  // "value" or "type"
  std::string name;
  bool ok = true;
  std::string format;
  std::size_t elementSize = 0;
  std::vector<long> dims;
  std::string bytes;
  std::string charset;  // of a string value: "ascii" or "utf8"
  bool compound = false;
  std::size_t size = 0;  // of the described type
  bool committed = false;
  std::vector<Member> members;
};

// A "value" or "type" line opens a record; "charset", "compound" and "member" lines add to the
// last one opened, so they must come after it. Lines that start with another word are passed over.
std::vector<Expected> parseValues(const std::string& text) {
  std::vector<Expected> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f = fields(line);
    if (f[0] == "value") {
      Expected e;
      e.kind = f[0];
      e.name = f[1];
      // A failed value needs no fields after "fail"; f[3] to f[5] are read only for a value that
      // h5py could read.
      e.ok = f[2] != "fail";
      if (e.ok) {
        e.format = f[2];
        e.elementSize = std::stoul(f[3]);
        e.dims = extents(f[4]);
        e.bytes = fromHex(f[5]);
      }
      out.push_back(e);
    } else if (f[0] == "type") {
      Expected e;
      e.kind = f[0];
      e.name = f[1];
      e.size = std::stoul(f[2]);
      out.push_back(e);
    } else if (f[0] == "charset") {
      out.back().charset = f[1];
    } else if (f[0] == "compound") {
      out.back().compound = true;
      out.back().size = std::stoul(f[1]);
      out.back().committed = f[2] == "1";
    } else if (f[0] == "member") {
      out.back().members.push_back({f[1], std::stoi(f[2]), f[3], std::stoi(f[4]), extents(f[5])});
    }
  }
  return out;
}

// An ASSERT here ends only this function, not its caller. The count must match before the loop,
// which indexes both lists with i; members are compared in order, not looked up by name.
void expectMembers(const CompoundTypeDescription* d, const Expected& e) {
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->size, e.size);
  ASSERT_EQ(d->attributeCount, static_cast<int>(e.members.size()));
  for (int i = 0; i < d->attributeCount; ++i) {
    const CompoundTypeAttribute* got = d->attributes[i];
    const Member& want = e.members[static_cast<std::size_t>(i)];
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(got->attrName, want.name.c_str());
    EXPECT_EQ(got->offset, want.offset);
    EXPECT_STREQ(got->format, want.format.c_str());
    EXPECT_EQ(got->size, want.size);
    ASSERT_EQ(got->ndims, static_cast<int>(want.dims.size()));
    for (int k = 0; k < got->ndims; ++k) {
      EXPECT_EQ(got->dims[k], want.dims[static_cast<std::size_t>(k)]);
    }
  }
}

// Marks the node listed as name (an attribute whose name a left-out object
// shares by the name that spells it out) and fetches it.
int fetchOne(QV_NodeList* list, const std::string& name) {
  char object[2 * QV_NAME_LENGTH];
  char attribute[2 * QV_NAME_LENGTH];
  const bool shared =
      fieldNameClash(list, name.c_str(), object, attribute, sizeof object) != UNDEFINED_NODE;
  // The name must match exactly one node, so that the result of the fetch is that of this node
  // alone.
  EXPECT_EQ(markNodeForFetch(list, shared ? attribute : name.c_str()), 1);
  return fetchMarkedNodeData(list);
}

void expectType(QV_NodeList* list, const Expected& e) {
  QV_Node* node = findNode(list, e.name.c_str());
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(fetchOne(list, e.name), 1);
  EXPECT_EQ(node->mark, MARK_NONE);
  ASSERT_NE(node->compoundDescription, nullptr);
  EXPECT_STREQ(node->compoundDescription->typeName, e.name.c_str());
  // Named types have a nonzero object number; expectValue finds the type of a committed compound
  // value by it.
  EXPECT_NE(node->compoundDescription->objno[0], 0UL);
  expectMembers(node->compoundDescription, e);
}

void expectValue(QV_NodeList* list, const Expected& e) {
  QV_Node* node = findNode(list, e.name.c_str());
  ASSERT_NE(node, nullptr);
  if (!e.ok) {
    // A failed fetch returns 0, leaves neither data nor type on the node, and keeps its mark.
    EXPECT_EQ(fetchOne(list, e.name), 0);
    EXPECT_EQ(node->data, nullptr);
    EXPECT_EQ(node->typeId, -1);
    EXPECT_EQ(node->mark, MARK_SELECTED);
    node->mark = MARK_NONE;  // so that later fetches go on
    return;
  }
  ASSERT_EQ(fetchOne(list, e.name), 1);
  EXPECT_EQ(node->mark, MARK_NONE);
  EXPECT_STREQ(node->format, e.format.c_str());
  EXPECT_EQ(node->elementSize, e.elementSize);
  ASSERT_EQ(node->ndims, static_cast<int>(e.dims.size()));
  // A scalar has no extents and stays at 1 point; 50 x 37 gives 1850; a zero extent gives 0, and
  // the size check below is skipped.
  std::size_t points = 1;
  for (int i = 0; i < node->ndims; ++i) {
    EXPECT_EQ(node->dims[i], static_cast<hsize_t>(e.dims[static_cast<std::size_t>(i)]));
    points *= node->dims[i];
  }
  ASSERT_NE(node->data, nullptr);
  ASSERT_GE(node->typeId, 0);
  if (points > 0) {
    EXPECT_EQ(H5Tget_size(node->typeId) * points, e.bytes.size());
  }
  // The length is given explicitly, so zero bytes inside the values do not end the comparison.
  EXPECT_EQ(std::string(static_cast<const char*>(node->data), e.bytes.size()), e.bytes);
  if (!e.charset.empty()) {
    EXPECT_EQ(H5Tget_class(node->typeId), H5T_STRING);
    EXPECT_EQ(H5Tget_cset(node->typeId), e.charset == "utf8" ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
  }
  if (!e.compound) {
    EXPECT_EQ(node->compoundDescription, nullptr);
    return;
  }
  expectMembers(node->compoundDescription, e);
  const CompoundTypeDescription* d = node->compoundDescription;
  EXPECT_STREQ(d->typeName, "");
  // A value's own description has no type name. For a committed type its object number leads to
  // the named description fetched earlier; otherwise both numbers are 0 and must lead to nothing.
  CompoundTypeDescription* type = findCompoundDescription(list, d->objno[0], d->objno[1]);
  if (e.committed) {
    ASSERT_NE(type, nullptr);
    EXPECT_NE(type->typeName[0], '\0');
  } else {
    EXPECT_EQ(d->objno[0], 0UL);
    EXPECT_EQ(d->objno[1], 0UL);
    EXPECT_EQ(type, nullptr);
  }
}

TEST(FixtureValues, EveryFieldComesBackAsH5pyReadsIt) {
  initialiseLibrary();
  setDebugLevel(0);
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  std::vector<std::string> names = qvtest::fixtureNames();
  // Without this an empty list of fixtures would pass with nothing checked.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<Expected> expected =
        parseValues(qvtest::readFile(qvtest::fixturePath(name, ".values")));
    // Taken before the scan and compared after destroyNodeList, since the nodes hold open type
    // handles while the list lives.
    qvtest::OpenObjects before;
    QV_NodeList* list = scanFile(qvtest::fixturePath(name).c_str());
    ASSERT_NE(list, nullptr);
    // Named types first, so that values can be matched with them.
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.name);
      if (e.kind == "type") expectType(list, e);
    }
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.name);
      if (e.kind == "value") expectValue(list, e);
    }
    destroyNodeList(list);
    EXPECT_TRUE(before.same());
  }
}

}  // namespace

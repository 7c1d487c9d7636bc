// qvshow -l and -j, run as a program: their whole texts on h5py fixtures,
// hostile names, left-out objects and exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// The fixtures are made once, on the first call, and then shared by the tests. Both objects are
// static, so the directory lasts until the program ends and the returned reference stays valid. An
// empty string means the fixtures could not be made, which is why each test asserts on it before
// running anything.
const std::string& detailDir() {
  static qvtest::ScratchDir dir("details");
  static const std::string made = qvtest::makeFixturesIn(dir, "qvshow/make_detail_fixtures.py");
  return made;
}

// The fixture directory is the working directory of the run, so the words can hold bare file
// names, and messages quote them just as bare, as in 'clash.h5'.
qvtest::RunResult qvshow(const std::vector<std::string>& words) {
  std::vector<std::string> argv{qvtest::tool("qvshow")};
  argv.insert(argv.end(), words.begin(), words.end());
  return qvtest::run(argv, detailDir());
}

// The "type" objects the fixtures' types give, as literals to join.
#define INT32_TYPE "{\"class\": \"integer\", \"bytes\": 4, \"order\": \"little\", \"signed\": true}"
// These are macros because the compiler joins only adjacent string literals; a constant could not
// be placed in the middle of the expected texts below.
#define INT16_TYPE "{\"class\": \"integer\", \"bytes\": 2, \"order\": \"little\", \"signed\": true}"
#define UINT16_TYPE "{\"class\": \"integer\", \"bytes\": 2, \"order\": \"little\", \"signed\": false}"
#define UINT8_TYPE "{\"class\": \"integer\", \"bytes\": 1, \"order\": \"little\", \"signed\": false}"
#define FLOAT32_TYPE "{\"class\": \"float\", \"bytes\": 4, \"order\": \"little\"}"
#define FLOAT64_TYPE "{\"class\": \"float\", \"bytes\": 8, \"order\": \"little\"}"
// The fields fill the record without gaps: two 4-byte integers at 0 and 4, then an 8-byte double
// at 8, which gives 16 bytes. The record as a whole has a null order, while each field states its
// own.
#define RECORD_TYPE                                                                           \
  "{\"class\": \"compound\", \"bytes\": 16, \"order\": null, \"fields\": [{\"name\": \"a\", "        \
  "\"offset\": 0, \"type\": " INT32_TYPE "}, {\"name\": \"b\", \"offset\": 4, \"type\": " INT32_TYPE \
  "}, {\"name\": \"c\", \"offset\": 8, \"type\": " FLOAT64_TYPE "}]}"

// The name is padded to 40 columns, the type to 8 and the dimensions to 14, each followed by a
// space; a longer entry pushes the rest of its line to the right and is not cut. A value is
// printed when there is just one element, so /one with [1] shows 7 while /vector with [3] shows
// none. /big is the largest 64-bit unsigned number, which would come out as -1 if read as signed,
// and /half must print as 0.1 without the extra digits of a float widened to double.
const char kAttributesLong[] =
    "/title                                   attribute vlen string(utf-8) [0]            \"A small file\"\n"
    "/fixed                                   attribute string(11, ascii) [0]            \"fixed bytes\"\n"
    "/count                                   attribute long     [0]            -42\n"
    "/big                                     attribute ulong    [0]            18446744073709551615\n"
    "/half                                    attribute float    [0]            0.1\n"
    "/third                                   attribute double   [0]            0.3333333333333333\n"
    "/nan                                     attribute double   [0]            nan\n"
    "/inf                                     attribute float    [0]            -inf\n"
    "/one                                     attribute short    [1]            7\n"
    "/vector                                  attribute int      [3]\n"
    "/matrix                                  attribute double   [2,2]\n"
    "/long                                    attribute vlen string(utf-8) [0]            "
    "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...\n"
    "/huge                                    attribute vlen string(utf-8) [0]            "
    "\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\"...\n"
    "/words                                   attribute string(2, ascii) [2]\n"
    "/unicode                                 attribute vlen string(utf-8) [0]            \"été ☃\"\n"
    "/nothing                                 attribute int      empty\n"
    "/T                                       datatype  int64\n"
    "/g                                       group\n"
    "/g/unit                                  attribute vlen string(utf-8) [0]            \"m/s\"\n"
    "/g/d                                     dataset   uchar    [3]            contiguous -  "
    "          -                stored 3 B of 3 B (1)\n"
    "/g/d/scale                               attribute double   [0]            0.5\n";

// The number in brackets is stored size over data size. /chunked holds 20 x 30 x 4 = 2400 bytes,
// but its 5 x 7 chunks need 4 rows of 5 whole chunks, 20 x 140 = 2800 bytes, hence 1.17. /names
// counts 8 bytes a string and stores 16, hence 2. /empty and /zero have no data to divide by and
// so no ratio, while /records has 48 bytes of data, none of them stored, and gives 0.
const char kLayoutsLong[] =
    "/T                                       datatype  compound {a: int, b: int, c: double}\n"
    "/chunked                                 dataset   int      [20,30]        chunked    [5,7]"
    "        -                stored 2.7 KiB of 2.3 KiB (1.17)\n"
    "/compact                                 dataset   short    [6]            compact    -    "
    "        -                stored 12 B of 12 B (1)\n"
    "/contiguous                              dataset   double   [3,4]          contiguous -    "
    "        -                stored 96 B of 96 B (1)\n"
    "/empty                                   dataset   float    empty          contiguous -    "
    "        -                stored 0 B of 0 B\n"
    "/flags                                   dataset   enum int8 {FALSE=0, TRUE=1} [2]            contiguous -    "
    "        -                stored 2 B of 2 B (1)\n"
    "/names                                   dataset   vlen string(utf-8) [2]            contiguous -    "
    "        -                stored 32 B of 16 B (2)\n"
    "/records                                 dataset   compound {a: int, b: int, c: double} [3]            contiguous -    "
    "        -                stored 0 B of 48 B (0)\n"
    "/scalar                                  dataset   float    [0]            contiguous -    "
    "        -                stored 4 B of 4 B (1)\n"
    "/text                                    dataset   string(5, ascii) [2]            contiguous -    "
    "        -                stored 10 B of 10 B (1)\n"
    "/wide                                    dataset   uchar    [2,1,3,1,2]    contiguous -    "
    "        -                stored 0 B of 12 B (0)\n"
    "/zero                                    dataset   ushort   [0,3]          contiguous -    "
    "        -                stored 0 B of 0 B\n";

// One object per line, with sizes in exact bytes where the long form rounds. "dims" and "shape"
// differ for two cases: a scalar has dims [0] and shape [], and a dataset without any elements has
// dims null and shape [0]. So dims [0] here means one value, as the 4 bytes of /scalar show. The
// fill value is a number for the numeric types and null for the enum, string and compound ones,
// and the enum also has a null "format".
const char kLayoutsJson[] =
    "{\"name\": \"/T\", \"kind\": \"datatype\", \"type\": " RECORD_TYPE "}\n"
    "{\"name\": \"/chunked\", \"kind\": \"dataset\", \"format\": \"int\", \"dims\": [20, 30], "
    "\"bytes\": 2400, \"shape\": [20, 30], \"layout\": \"chunked\", \"chunks\": [5, 7], \"filters\": [], "
    "\"stored_bytes\": 2800, \"maxdims\": [20, 30], \"fill_value\": 0, \"dimension_scales\": null, \"type\": " INT32_TYPE "}\n"
    "{\"name\": \"/compact\", \"kind\": \"dataset\", \"format\": \"short\", \"dims\": [6], "
    "\"bytes\": 12, \"shape\": [6], \"layout\": \"compact\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 12, \"maxdims\": [6], \"fill_value\": 0, \"dimension_scales\": null, \"type\": " INT16_TYPE "}\n"
    "{\"name\": \"/contiguous\", \"kind\": \"dataset\", \"format\": \"double\", \"dims\": [3, 4], "
    "\"bytes\": 96, \"shape\": [3, 4], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 96, \"maxdims\": [3, 4], \"fill_value\": 0, \"dimension_scales\": null, \"type\": " FLOAT64_TYPE "}\n"
    "{\"name\": \"/empty\", \"kind\": \"dataset\", \"format\": \"float\", \"dims\": null, "
    "\"bytes\": 0, \"shape\": [0], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 0, \"maxdims\": null, \"fill_value\": 0, \"dimension_scales\": null, \"type\": " FLOAT32_TYPE "}\n"
    "{\"name\": \"/flags\", \"kind\": \"dataset\", \"format\": null, \"dims\": [2], "
    "\"bytes\": 2, \"shape\": [2], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 2, \"maxdims\": [2], \"fill_value\": null, \"dimension_scales\": null, \"type\": {\"class\": \"enum\", \"bytes\": 1, \"order\": \"little\", \"base\": {\"class\": \"integer\", \"bytes\": 1, \"order\": \"little\", \"signed\": true}, \"members\": {\"FALSE\": 0, \"TRUE\": 1}}}\n"
    "{\"name\": \"/names\", \"kind\": \"dataset\", \"format\": \"string\", \"dims\": [2], "
    "\"bytes\": 16, \"shape\": [2], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 32, \"maxdims\": [2], \"fill_value\": null, \"dimension_scales\": null, \"type\": {\"class\": \"string\", \"bytes\": 8, \"order\": null, \"length\": null, \"variable\": true, \"charset\": \"utf-8\", \"padding\": \"nullterm\"}}\n"
    "{\"name\": \"/records\", \"kind\": \"dataset\", \"format\": \"compound\", \"dims\": [3], "
    "\"bytes\": 48, \"shape\": [3], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 0, \"maxdims\": [3], \"fill_value\": null, \"dimension_scales\": null, \"type\": " RECORD_TYPE "}\n"
    "{\"name\": \"/scalar\", \"kind\": \"dataset\", \"format\": \"float\", \"dims\": [0], "
    "\"bytes\": 4, \"shape\": [], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 4, \"maxdims\": null, \"fill_value\": 0, \"dimension_scales\": null, \"type\": " FLOAT32_TYPE "}\n"
    "{\"name\": \"/text\", \"kind\": \"dataset\", \"format\": \"string\", \"dims\": [2], "
    "\"bytes\": 10, \"shape\": [2], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 10, \"maxdims\": [2], \"fill_value\": null, \"dimension_scales\": null, \"type\": {\"class\": \"string\", \"bytes\": 5, \"order\": null, \"length\": 5, \"variable\": false, \"charset\": \"ascii\", \"padding\": \"nullpad\"}}\n"
    "{\"name\": \"/wide\", \"kind\": \"dataset\", \"format\": \"uchar\", "
    "\"dims\": [2, 1, 3, 1, 2], \"bytes\": 12, \"shape\": [2, 1, 3, 1, 2], \"layout\": \"contiguous\", \"chunks\": null, "
    "\"filters\": [], \"stored_bytes\": 0, \"maxdims\": [2, 1, 3, 1, 2], \"fill_value\": 0, \"dimension_scales\": null, \"type\": " UINT8_TYPE "}\n"
    "{\"name\": \"/zero\", \"kind\": \"dataset\", \"format\": \"ushort\", \"dims\": [0, 3], "
    "\"bytes\": 0, \"shape\": [0, 3], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 0, \"maxdims\": [0, 3], \"fill_value\": 0, \"dimension_scales\": null, \"type\": " UINT16_TYPE "}\n";

// The plain form has no line for /g/external, which the long form of the same group does list.
// /g/loop leads back to /g and gets one line, with nothing listed below it.
const char kGroupPlain[] =
    "/g                                       is a group\n"
    "/g/alias                                 is a dataset\n"
    "/g/alias/DIMENSION_LIST                  is an attribute\n"
    "/g/h                                     is a group\n"
    "/g/h/deep                                is a dataset\n"
    "/g/loop                                  is a group\n";

// /g/loop is named as an alias of /g and not entered, which is what ends the walk through a group
// that contains itself. The trailing notes on /g/alias appear when they say something: its first
// dimension can grow, its fill value is not 0, and it has a scale. The scales are given by
// dimension, so "/x,-" means /x for the first and none for the second.
const char kGroupLong[] =
    "/g                                       group\n"
    "/g/alias                                 dataset   int      [3,4]          chunked    [2,4]"
    "        shuffle,deflate(6) stored 0 B of 48 B (0) max [unlimited,4] fill -999 scales /x,-\n"
    "/g/alias/DIMENSION_LIST                  attribute vlen object reference [2]\n"
    "/g/external                              link      external other.h5:/data\n"
    "/g/h                                     group\n"
    "/g/h/deep                                dataset   int      [0]            contiguous -  "
    "          -                stored 4 B of 4 B (1)\n"
    "/g/loop                                  group alias of /g\n";

// The listing starts with the chosen group itself and goes down from there. Names keep their full
// path from the root, and the siblings under /g are absent.
const char kNestedJson[] =
    "{\"name\": \"/g/h\", \"kind\": \"group\"}\n"
    "{\"name\": \"/g/h/deep\", \"kind\": \"dataset\", \"format\": \"int\", \"dims\": [0], "
    "\"bytes\": 4, \"shape\": [], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
    "\"stored_bytes\": 4, \"maxdims\": null, \"fill_value\": 0, \"dimension_scales\": null, "
    "\"type\": " INT32_TYPE "}\n";

// This goes to standard error whatever the form of the listing, and the status is then 1 even
// though the rest of the file was listed.
const char kClashNote[] =
    "qvshow: '/g' is both an attribute and a group in 'clash.h5'; the group and all below it "
    "are not listed\n";

// Each row is one run, compared in full on status, output and error text, so an extra line or a
// message on the wrong stream fails it.
TEST(QvshowDetailed, WholeTextsAndStatuses) {
  ASSERT_FALSE(detailDir().empty());
  // The limit of 255 counts the leading slash: 1 + 254 makes the longest name still listed.
  const std::string longName = "/" + std::string(254, 'n');
  // One character over the limit, 256 in all. It must be missing from the long listing, be marked
  // as left out in the JSON one, and be named on standard error in both.
  const std::string tooLong = "/" + std::string(255, 'o');
  // Where -l and -j are both given, the last one wins, whether they are separate words or joined:
  // "-l -j" gives JSON and "-jl" the long form. The rows with -g show that a group may be named
  // with or without its outer slashes, that its name may be joined to the letter as in "-g/g/h",
  // and that asking for /grow does not match the existing /g.
  struct Case {
    const char* label;
    std::vector<std::string> words;
    int status;
    // In the JSON rows a byte that is not valid UTF-8 is written as the code point of the same
    // number, so the Latin-1 and the UTF-8 spelling of the same word read alike once parsed. The
    // "name_bytes" key, present just for the invalid names, keeps them apart. The long rows need
    // no such key, since they write the byte itself, as in \xe9.
    std::string out;
    // Objects left out are reported here in both forms. JSON adds a closing line with "left_out"
    // and a reason, so a reader of the output alone can tell that the listing is incomplete. When
    // the group asked for with -g is itself left out, there is no output at all, only this text.
    std::string err;
  } cases[] = {
      {"attributes, long", {"-l", "attributes.h5"}, 0, kAttributesLong, ""},
      {"layouts, long", {"-l", "layouts.h5"}, 0, kLayoutsLong, ""},
      {"layouts, JSON", {"-j", "layouts.h5"}, 0, kLayoutsJson, ""},
      {"the later form counts", {"-l", "-j", "layouts.h5"}, 0, kLayoutsJson, ""},
      {"combined letters", {"-jl", "layouts.h5"}, 0, kLayoutsLong, ""},
      {"a clash, JSON",
       {"-j", "clash.h5"},
       1,
       "{\"name\": \"/g\", \"kind\": \"attribute\", \"format\": \"int\", \"dims\": [0], "
       "\"bytes\": 4, \"shape\": [], \"value\": 1, \"owner\": \"/\", \"attribute\": \"g\", "
       "\"type\": " INT32_TYPE "}\n"
       "{\"name\": \"/kept\", \"kind\": \"dataset\", \"format\": \"int\", \"dims\": [0], "
       "\"bytes\": 4, \"shape\": [], \"layout\": \"contiguous\", \"chunks\": null, \"filters\": [], "
       "\"stored_bytes\": 4, \"maxdims\": null, \"fill_value\": 0, \"dimension_scales\": null, \"type\": " INT32_TYPE "}\n"
       "{\"name\": \"/g\", \"kind\": \"group\", \"left_out\": true, \"reason\": \"name clash\", "
       "\"listed_kind\": \"attribute\"}\n",
       kClashNote},
      {"a clash, long",
       {"-l", "clash.h5"},
       1,
       "/g                                       attribute int      [0]            1\n"
       "/kept                                    dataset   int      [0]            contiguous -  "
       "          -                stored 4 B of 4 B (1)\n",
       kClashNote},
      {"hostile names, JSON",
       {"-j", "hostile.h5"},
       1,
       "{\"name\": \"/back\\\\slash\", \"kind\": \"group\"}\n"
       "{\"name\": \"/bad\\u00ff\\u00febytes\", \"name_bytes\": \"L2JhZP/+Ynl0ZXM=\", \"kind\": \"group\"}\n"
       "{\"name\": \"/del\\u007f\", \"kind\": \"group\"}\n"
       "{\"name\": \"/lone\\u00c3\", \"name_bytes\": \"L2xvbmXD\", \"kind\": \"group\"}\n"
       "{\"name\": \"/new\\nline\", \"kind\": \"group\"}\n"
       "{\"name\": \"/new\\nline/a\\u0001b\", \"kind\": \"attribute\", \"format\": \"int\", "
       "\"dims\": [0], \"bytes\": 4, \"shape\": [], \"value\": 1, \"owner\": \"/new\\nline\", "
       "\"attribute\": \"a\\u0001b\", \"type\": " INT32_TYPE "}\n"
       "{\"name\": \"" + longName + "\", \"kind\": \"group\"}\n"
       "{\"name\": \"/per%cent%s\", \"kind\": \"group\"}\n"
       "{\"name\": \"/quote\\\"s\", \"kind\": \"group\"}\n"
       "{\"name\": \"/tab\\there\", \"kind\": \"group\"}\n"
       "{\"name\": \"/\xc3\xa9t\xc3\xa9\", \"kind\": \"group\"}\n"
       "{\"name\": \"/\\u00e9t\\u00e9\", \"name_bytes\": \"L+l06Q==\", \"kind\": \"group\"}\n"
       "{\"name\": \"" + tooLong + "\", \"kind\": \"attribute\", \"left_out\": true, "
       "\"reason\": \"long name\"}\n",
       "qvshow: '" + tooLong +
           "' in 'hostile.h5' has a full name longer than 255 characters; the attribute is not "
           "listed\n"},
      {"hostile names, long, escaped as the plain listing escapes them",
       {"-l", "hostile.h5"},
       1,
       "/back\\\\slash                             group\n"
       "/bad\\xff\\xfebytes                        group\n"
       "/del\\x7f                                 group\n"
       "/lone\\xc3                                group\n"
       "/new\\nline                               group\n"
       "/new\\nline/a\\x01b                        attribute int      [0]            1\n" +
           longName + " group\n"
       "/per%cent%s                              group\n"
       "/quote\"s                                 group\n"
       "/tab\\there                               group\n"
       "/\xc3\xa9t\xc3\xa9                                   group\n"
       "/\\xe9t\\xe9                               group\n",
       "qvshow: '" + tooLong +
           "' in 'hostile.h5' has a full name longer than 255 characters; the attribute is not "
           "listed\n"},
      {"a missing file", {"-j", "missing.h5"}, 1, "",
       "Failed to read HDF5 file 'missing.h5'\nmissing.h5: No such file or directory\n"},
      {"options after the file", {"layouts.h5", "-l"}, 1, "",
       "Usage: " + qvtest::tool("qvshow") + " [-hdv] hdffile\n"},
      {"one group, plain", {"-g", "/g", "peer_facts.h5"}, 0, kGroupPlain, ""},
      {"one group named without its slashes, plain", {"-g", "g/", "peer_facts.h5"}, 0,
       kGroupPlain, ""},
      {"one group, long", {"-l", "-g", "/g", "peer_facts.h5"}, 0, kGroupLong, ""},
      {"a nested group, JSON", {"-g/g/h", "-j", "peer_facts.h5"}, 0, kNestedJson, ""},
      {"the root", {"-g", "/", "-l", "clash.h5"}, 1,
       "/g                                       attribute int      [0]            1\n"
       "/kept                                    dataset   int      [0]            contiguous -  "
       "          -                stored 4 B of 4 B (1)\n",
       kClashNote},
      {"no such group", {"-g", "/grow", "peer_facts.h5"}, 1, "",
       "qvshow: no group '/grow' in 'peer_facts.h5'\n"},
      {"a group left out", {"-j", "-g", "/g", "clash.h5"}, 1, "", kClashNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qvtest::RunResult r = qvshow(c.words);
    // Checked apart from the status, because several rows expect a failure and a crash must not
    // pass for one.
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A filter nothing here decodes is marked, in both forms.
TEST(QvshowDetailed, MarksAFilterThatCannotBeDecodedHere) {
  // Stops at once if the fixtures are absent; the searches below would otherwise fail with
  // misleading texts.
  ASSERT_FALSE(detailDir().empty());
  qvtest::RunResult listing = qvshow({"-l", "filters.h5"});
  qvtest::RunResult json = qvshow({"-j", "filters.h5"});
  // A filter without a decoder is a fact to list and not an error, because listing does not need
  // to decode the data.
  EXPECT_EQ(listing.status, 0);
  // The line breaks at both ends of the pattern make it match one whole line. The exclamation mark
  // is the sign for a filter that cannot be decoded. The sizes are equal because 40 x 100 floats
  // are 16000 bytes and the 10 x 50 chunks divide the array evenly: 8 chunks of 2000 bytes, with
  // no partly filled ones at the edges.
  EXPECT_NE(listing.out.find("\n/unknown                                 dataset   float    "
                             "[40,100]       chunked    [10,50]      shuffle,filter32999! stored "
                             "15.6 KiB of 15.6 KiB (1)\n"),
            std::string::npos)
      << listing.out;
  // JSON says the same with "readable": false, and a null name where no name is known for the
  // number. The filters stand in the same order as in the long form. The single parameter of
  // shuffle, 4, is the element size of a 32-bit float.
  EXPECT_NE(json.out.find("\"filters\": [{\"id\": 2, \"name\": \"shuffle\", \"readable\": true, "
                          "\"cd_values\": [4]}, {\"id\": 32999, \"name\": null, "
                          "\"readable\": false, \"cd_values\": []}], \"stored_bytes\": 16000, "
                          "\"maxdims\": [40, 100], \"fill_value\": 0, \"dimension_scales\": null, "
                          "\"type\": " FLOAT32_TYPE "}\n"),
            std::string::npos)
      << json.out;
}

}  // namespace

/*
 * Builds a small HDF5 file from a list of nodes and reads the same file back as printed text.
 * Writing makes the record, its compound type and the image, hands them to nodes in a list, and
 * writes the list in one call. Reading scans the file into a list, fetches the values, and checks
 * the record and the image before the printing functions touch them. In both directions the list
 * owns its nodes, so pointers to them are good until it is destroyed.
 */
#include "sample_image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvcore.h"
#include "reasons/reasons.h"

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be visible in this source file alone.
const char* const kSampleFileName = "tesk_image_file.hdf";

namespace {

// Pixels along either side. It agrees with the record's extent and scale: (500 - -500) / 100 = 10,
// so a change here needs those values changed too.
constexpr int kImageSide = 10;

// ---- Writing ---------------------------------------------------------------

TeskInfo sampleRecord() {
  TeskInfo info;
  std::memset(&info, 0, sizeof info);  // pcs_id is zero after its text
  info.xsize = kImageSide;
  info.ysize = kImageSide;
  info.xscale = 100.0;
  info.yscale = 100.0;
  info.area_extent[0] = -500.0;
  info.area_extent[1] = -500.0;
  info.area_extent[2] = 500.0;
  info.area_extent[3] = 500.0;
  // The text and its terminator take 14 of the 64 bytes. The whole array goes to the file with the
  // record, so the other 50 must hold defined bytes.
  std::strcpy(info.pcs_id, "lc22w40s_demo");
  info.nodata = 255.0;
  return info;
}

// Creates the node, appends it and hands it back; NULL when either fails
// (the node is then released here).
QV_Node* appended(QV_NodeList* list, QV_Node* node) {
  // A failed create call arrives here as NULL, so callers can pass its result straight in and test
  // once for both failures.
  if (node == nullptr) return nullptr;
  if (appendNode(list, node) == 0) {
    destroyNode(node);
    return nullptr;
  }
  return node;
}

// Builds the four nodes of the sample file. Returns false when a node could
// not be made, appended or given its value.
bool buildSampleList(QV_NodeList* list, hid_t infoType, const TeskInfo& info,
                     const std::vector<float>& image, bool* typeHeld) {
  // An array rather than a pointer, so that sizeof counts the characters and the terminator: 10 +
  // 1 = 11 bytes.
  static const char kProductId[] = "tesk_image";
  QV_Node* product = appended(list, createAttributeNode("/PRODUCT_ID"));
  if (product == nullptr ||
      setNodeScalarValue(product, sizeof kProductId, kProductId, "string", -1) == 0) {
    return false;
  }
  QV_Node* type = appended(list, createDatatypeNode("/TeskInfoObject"));
  if (type == nullptr) return false;
  // From here the node holds the type. The flag is set at once, before the steps that can still
  // fail, so that the caller does not close the same type a second time.
  setNodeHdfId(type, infoType);
  *typeHeld = true;
  QV_Node* infoNode = appended(list, createDatasetNode("/info"));
  // The record is stored as an array of one element, not as a scalar.
  const hsize_t one[1] = {1};
  if (infoNode == nullptr ||
      setNodeArrayValue(infoNode, sizeof info, 1, one, &info, "compound", infoType) == 0) {
    return false;
  }
  QV_Node* data = appended(list, createDatasetNode("/data"));
  // The first extent is xsize and the second ysize; printImage relies on this order when it takes
  // dims[0] as the row length.
  const hsize_t extents[2] = {static_cast<hsize_t>(info.xsize), static_cast<hsize_t>(info.ysize)};
  return data != nullptr &&
         setNodeArrayValue(data, sizeof(float), 2, extents, image.data(), "float", -1) != 0;
}

// ---- Reading ---------------------------------------------------------------

void printDatatypeLine(QV_NodeList* list, const QV_Node* node) {
  // The value's own description carries the object number of its type. When a committed type in
  // the list has the same number, its name is printed; otherwise the type is reported as unnamed.
  // The caller has checked that the description is not NULL.
  const CompoundTypeDescription* own = node->compoundDescription;
  const CompoundTypeDescription* committed =
      findCompoundDescription(list, own->objno[0], own->objno[1]);
  if (committed != nullptr) {
    std::printf("DATATYPE { \"%s\" }\n", committed->typeName);
  } else {
    std::printf("DATATYPE { Compound type }\n");
  }
}

// Prints the nodes in list order. Attributes and datasets share a branch because they alone may
// show a type line; a kind without a case prints nothing.
void printNodes(QV_NodeList* list) {
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    switch (node->kind) {
      case ATTRIBUTE_NODE:
      case DATASET_NODE:
        std::printf(node->kind == ATTRIBUTE_NODE ? "ATTRIBUTE: '%s' {\n" : "DATASET: '%s' {\n",
                    node->name);
        if (node->compoundDescription != nullptr) printDatatypeLine(list, node);
        std::printf("}\n");
        break;
      case GROUP_NODE:
        std::printf("GROUP: '%s' {\n}\n", node->name);
        break;
      case DATATYPE_NODE:
        std::printf("DATATYPE: '%s' {\n}\n", node->name);
        break;
      default:
        break;
    }
  }
}

// Bytes the fetched value of a node holds: points x its native type's size.
std::size_t valueBytes(const QV_Node* node) {
  // With no value or no type the answer is 0, which makes extractRecord refuse the node before it
  // reads through the data pointer.
  if (node->data == nullptr || node->typeId < 0) return 0;
  // Starting at 1 makes a node without dimensions count as a single point. A 10 x 10 float field
  // gives 100 points x 4 = 400 bytes.
  std::size_t points = 1;
  for (int i = 0; i < node->ndims; ++i) points *= static_cast<std::size_t>(node->dims[i]);
  return points * H5Tget_size(node->typeId);
}

// Where each member of the record lies in the fetched value: at the offset
// its description gives, or at the record's own offset when it has none.
struct RecordLayout {
  std::size_t offset[7];
  std::size_t size[7];
};
// The index into this table is shared by RecordLayout, by the two tables in recordLayout and by
// the field pointers in extractRecord. A member added or moved in one must be changed in all of
// them.
const char* const kMembers[7] = {"xsize",  "ysize",  "xscale", "yscale",
                                 "area_extent", "pcs_id", "nodata"};

// Starts from the offsets of TeskInfo and replaces those for which the description has a member of
// the same name. With 4-byte ints and 8-byte doubles the starting offsets are 0, 4, 8, 16, 24, 56
// and 120. The sizes stay those of TeskInfo, since they are also the sizes of the copy's
// destinations.
RecordLayout recordLayout(const CompoundTypeDescription* description) {
  static const std::size_t kOwnOffset[7] = {
      offsetof(TeskInfo, xsize),       offsetof(TeskInfo, ysize),  offsetof(TeskInfo, xscale),
      offsetof(TeskInfo, yscale),      offsetof(TeskInfo, area_extent),
      offsetof(TeskInfo, pcs_id),      offsetof(TeskInfo, nodata)};
  static const std::size_t kOwnSize[7] = {sizeof(int),        sizeof(int),    sizeof(double),
                                          sizeof(double),     4 * sizeof(double),
                                          sizeof(TeskInfo::pcs_id), sizeof(double)};
  RecordLayout layout;
  for (int m = 0; m < 7; ++m) {
    layout.offset[m] = kOwnOffset[m];
    layout.size[m] = kOwnSize[m];
    // A NULL description skips the loop and leaves the starting offset in place.
    for (int a = 0; description != nullptr && a < description->attributeCount; ++a) {
      const CompoundTypeAttribute* member = description->attributes[a];
      // A negative offset is passed over, because the cast to size_t would turn it into a huge
      // one.
      if (std::strcmp(member->attrName, kMembers[m]) == 0 && member->offset >= 0) {
        layout.offset[m] = static_cast<std::size_t>(member->offset);
      }
    }
  }
  return layout;
}

// Copies the record's members out of the fetched value. False when the value
// is too short to hold them where the layout puts them.
bool extractRecord(const QV_Node* node, TeskInfo* info) {
  const std::size_t held = valueBytes(node);
  const RecordLayout layout = recordLayout(node->compoundDescription);
  // Destinations in the order of kMembers; the two arrays stand for the address of their first
  // element.
  void* const fields[7] = {&info->xsize,       &info->ysize,  &info->xscale, &info->yscale,
                           info->area_extent, info->pcs_id, &info->nodata};
  std::memset(info, 0, sizeof *info);
  const unsigned char* bytes = static_cast<const unsigned char*>(node->data);
  for (int m = 0; m < 7; ++m) {
    // Tested before the copy, so nothing is read past the fetched bytes. At its own offset nodata
    // ends at 120 + 8 = 128, so a value of 127 bytes fails here. The members before it are already
    // copied by then, and the caller must not use the record after false.
    if (layout.offset[m] + layout.size[m] > held) return false;
    std::memcpy(fields[m], bytes + layout.offset[m], layout.size[m]);
  }
  // Text from the file may fill all 64 bytes, and printRecord prints it with %s, which needs a
  // terminator.
  info->pcs_id[sizeof info->pcs_id - 1] = '\0';
  return true;
}

void printDescription(const CompoundTypeDescription* description) {
  std::printf("DESCRIPTION:\n");
  std::printf("SIZE=%d\n", static_cast<int>(description->size));
  std::printf("NATTRS=%d\n", description->attributeCount);
  for (int i = 0; i < description->attributeCount; ++i) {
    const CompoundTypeAttribute* member = description->attributes[i];
    std::printf("ATTR = %s, FORMAT = %s, OFFSET = %d\n", member->attrName, member->format,
                member->offset);
  }
}

void printRecord(const TeskInfo& info) {
  std::printf("INFO VALUES:\n");
  std::printf("XSIZE=%d\n", info.xsize);
  std::printf("YSIZE=%d\n", info.ysize);
  std::printf("XSCALE=%f\n", info.xscale);
  std::printf("YSCALE=%f\n", info.yscale);
  std::printf("AREA_EXTENT=(%f,%f,%f,%f)\n", info.area_extent[0], info.area_extent[1],
              info.area_extent[2], info.area_extent[3]);
  std::printf("PCS_ID=%s\n", info.pcs_id);
  std::printf("NODATA=%f\n", info.nodata);
}

// The image must be a two-dimensional float field whose value holds every
// point.
bool isImage(const QV_Node* data) {
  // The count of dimensions is tested first because dims[0] and dims[1] are read next. The format
  // test is what lets printImage read the value as floats.
  if (data->ndims < 2 || std::strcmp(data->format, "float") != 0) return false;
  std::size_t points = static_cast<std::size_t>(data->dims[0]) * data->dims[1];
  return valueBytes(data) >= points * sizeof(float);
}

// Call it after isImage has accepted the node; it does no checks of its own. Values are printed in
// stored order, with dims[0] of them to a line: for a width of 10, row 2 and column 3 is index 23.
void printImage(const QV_Node* data) {
  std::printf("DATAFIELD:\n");
  std::printf("DATADIMS=%d,%d\n", static_cast<int>(data->dims[0]),
              static_cast<int>(data->dims[1]));
  const float* values = static_cast<const float*>(data->data);
  const std::size_t columns = static_cast<std::size_t>(data->dims[0]);
  const std::size_t rows = static_cast<std::size_t>(data->dims[1]);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      std::size_t index = r * columns + c;
      // The line break comes before each row, so an empty line follows DATADIMS and the last row
      // is ended after the loops.
      if (index % columns == 0) std::printf("\n");
      std::printf("%.2f ", static_cast<double>(values[index]));
    }
  }
  std::printf("\n");
}

int failRead(QV_NodeList* list, const char* message) {
  // Lines already printed go out first, so that the message follows them when both streams share a
  // destination.
  std::fflush(stdout);
  std::fprintf(stderr, "%s", message);
  destroyNodeList(list);
  return 1;
}

}  // namespace

// The caller owns the returned type and must close it or hand it to a node.
hid_t createInfoType() {
  hid_t type = createCompoundType(sizeof(TeskInfo));
  if (type < 0) return -1;
  const size_t extent[1] = {4};
  hid_t stringType = -1;
  // The chain stops at the first step that fails. The string type is made inside it, so stringType
  // is still -1 when an earlier member failed, and there is then nothing to close.
  bool built =
      insertMemberByFormat(type, "xsize", offsetof(TeskInfo, xsize), "int") >= 0 &&
      insertMemberByFormat(type, "ysize", offsetof(TeskInfo, ysize), "int") >= 0 &&
      insertMemberByFormat(type, "xscale", offsetof(TeskInfo, xscale), "double") >= 0 &&
      insertMemberByFormat(type, "yscale", offsetof(TeskInfo, yscale), "double") >= 0 &&
      insertArrayMemberByFormat(type, "area_extent", offsetof(TeskInfo, area_extent), 1, extent,
                                "double") >= 0 &&
      (stringType = createStringType(sizeof(TeskInfo::pcs_id))) >= 0 &&
      insertMember(type, "pcs_id", offsetof(TeskInfo, pcs_id), stringType) >= 0 &&
      insertMemberByFormat(type, "nodata", offsetof(TeskInfo, nodata), "double") >= 0;
  if (stringType >= 0) closeType(stringType);
  if (!built) {
    closeType(type);
    return -1;
  }
  return type;
}

int writeSampleImage() {
  initialiseLibrary();
  setDebugLevel(2);
  const TeskInfo info = sampleRecord();
  hid_t infoType = createInfoType();
  if (infoType < 0) {
    std::fprintf(stderr, "Failed to create tesk info type\n");
    return 1;
  }
  // One factor is widened before the multiplication, so the product is computed in size_t.
  std::vector<float> image(static_cast<std::size_t>(info.xsize) * info.ysize);
  // Each pixel holds its own index, 0 to 99, which makes a misplaced value easy to see when read
  // back. The record's nodata value of 255 does not occur among them.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<float>(i);
  QV_NodeList* list = createNodeList();
  if (list == nullptr) {
    std::fprintf(stderr, "Failed to allocate nodelist\n");
    // No node holds the type yet, so it has to be closed by hand.
    closeType(infoType);
    return 1;
  }
  // The list releases infoType through the datatype node once it holds it.
  bool typeHeld = false;
  bool built = buildSampleList(list, infoType, info, image, &typeHeld);
  // Covers a build that stopped before the datatype node took the type; otherwise destroying the
  // list releases it.
  if (!typeHeld) closeType(infoType);
  int status = 0;
  if (!built) {
    std::fprintf(stderr, "Failed to build the sample image node list\n");
    status = 1;
  } else {
    std::snprintf(list->filename, sizeof list->filename, "%s", kSampleFileName);
    if (writeNodeListToFile(list, 6) == 0) {
      // Read before the message is printed, since printing may change errno.
      std::string reason = qvreasons::systemReason(errno);
      std::fprintf(stderr, "Failed to write sample image file '%s'\n", kSampleFileName);
      qvreasons::printReasonLine(reason);
      status = 1;
    }
  }
  destroyNodeList(list);
  return status;
}

int readSampleImage() {
  QV_NodeList* list = scanFile(kSampleFileName);
  initialiseLibrary();
  setDebugLevel(2);
  if (list == nullptr) {
    // The general message goes first and the reason line follows it, so the status is kept until
    // both are out.
    int status = failRead(nullptr, "Failed to scan sample image file\n");
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(kSampleFileName));
    return status;
  }
  // Marks the nodes and then fetches them in one go; the record and image checks below need the
  // fetched values.
  markAllNodesForFetch(list);
  if (fetchMarkedNodeData(list) == 0) {
    return failRead(list, "Failed to fetch the data of the sample image file\n");
  }
  QV_Node* infoNode = findNode(list, "/info");
  QV_Node* dataNode = findNode(list, "/data");
  if (infoNode == nullptr || dataNode == nullptr) {
    return failRead(list, "Sample image file lacks \"/info\" or \"/data\"\n");
  }
  TeskInfo info;
  // This check and the next come before the first line of output, so a file that is refused here
  // prints no partial listing.
  if (!extractRecord(infoNode, &info)) {
    return failRead(list, "The \"/info\" record of the sample image file is not complete\n");
  }
  if (!isImage(dataNode)) {
    return failRead(list, "The \"/data\" field of the sample image file is not a float image\n");
  }
  printNodes(list);
  std::printf("Size of info = %d\n", static_cast<int>(sizeof(TeskInfo)));
  // Without a description there is nothing to list here, and the record was taken at the offsets
  // of TeskInfo.
  if (infoNode->compoundDescription != nullptr) printDescription(infoNode->compoundDescription);
  printRecord(info);
  printImage(dataNode);
  std::fflush(stdout);
  destroyNodeList(list);
  return 0;
}

"""The library's records as ctypes structures, laid out as nodes.h gives
them, and the constants of the headers that the module uses."""
import ctypes

hid_t = ctypes.c_int64
hsize_t = ctypes.c_uint64

NAME_LENGTH = 256
FORMAT_LENGTH = 64
PATH_LENGTH = 512
MAX_RANK = 4

ATTRIBUTE_NODE = 0
GROUP_NODE = 1
DATASET_NODE = 2
DATATYPE_NODE = 3
KIND_NAMES = {ATTRIBUTE_NODE: "attribute", GROUP_NODE: "group", DATASET_NODE: "dataset",
              DATATYPE_NODE: "datatype"}


class CompoundMember(ctypes.Structure):
    """CompoundTypeAttribute: one member of a compound type."""
    _fields_ = [("attrName", ctypes.c_char * NAME_LENGTH),
                ("offset", ctypes.c_int),
                ("size", ctypes.c_int),
                ("format", ctypes.c_char * NAME_LENGTH),
                ("ndims", ctypes.c_int),
                ("dims", ctypes.c_int * MAX_RANK)]


class CompoundDescription(ctypes.Structure):
    """CompoundTypeDescription: a compound type member by member."""
    _fields_ = [("typeName", ctypes.c_char * NAME_LENGTH),
                ("objno", ctypes.c_ulong * 2),
                ("size", ctypes.c_size_t),
                ("attributeCount", ctypes.c_int),
                ("attributeCapacity", ctypes.c_int),
                ("attributes", ctypes.POINTER(ctypes.POINTER(CompoundMember)))]


class Node(ctypes.Structure):
    """QV_Node. The private members at its end are the library's; they are
    declared so that the record has its true size."""
    _fields_ = [("kind", ctypes.c_int),
                ("name", ctypes.c_char * NAME_LENGTH),
                ("ndims", ctypes.c_int),
                ("dims", hsize_t * MAX_RANK),
                ("data", ctypes.c_void_p),
                ("format", ctypes.c_char * FORMAT_LENGTH),
                ("typeId", hid_t),
                ("elementSize", ctypes.c_size_t),
                ("valueShape", ctypes.c_int),
                ("hdfId", hid_t),
                ("mark", ctypes.c_int),
                ("compoundDescription", ctypes.POINTER(CompoundDescription)),
                ("privateDataBytes", ctypes.c_size_t),
                ("privateDataBuffer", ctypes.c_void_p),
                ("privateDataPoints", ctypes.c_size_t)]


class NodeList(ctypes.Structure):
    """QV_NodeList."""
    _fields_ = [("filename", ctypes.c_char * NAME_LENGTH),
                ("currentPath", ctypes.c_char * PATH_LENGTH),
                ("nodeCount", ctypes.c_int),
                ("nodeCapacity", ctypes.c_int),
                ("nodes", ctypes.POINTER(ctypes.POINTER(Node))),
                ("privateIndex", ctypes.c_void_p),
                ("privateLeftOut", ctypes.c_void_p)]


class LeftOut(ctypes.Structure):
    """QV_LeftOut: an object the scan had to leave out of its list."""
    _fields_ = [("name", ctypes.c_char_p),
                ("kind", ctypes.c_int),
                ("reason", ctypes.c_int),
                ("listedKind", ctypes.c_int)]


MAX_FILTERS = 32
VALUE_TEXT_LENGTH = 256
H5S_MAX_RANK = 32
LAYOUT_NAMES = {1: "contiguous", 2: "chunked", 3: "compact", 4: "external", 5: "virtual"}


class FilterFact(ctypes.Structure):
    """QV_FilterFact: one filter of a dataset's pipeline."""
    _fields_ = [("id", ctypes.c_int),
                ("name", ctypes.c_char_p),
                ("readable", ctypes.c_int)]


class NodeFacts(ctypes.Structure):
    """QV_NodeFacts: what a listing scan tells of one node."""
    _fields_ = [("described", ctypes.c_int),
                ("format", ctypes.c_char * FORMAT_LENGTH),
                ("typeClass", ctypes.c_int),
                ("empty", ctypes.c_int),
                ("rank", ctypes.c_int),
                ("dims", hsize_t * H5S_MAX_RANK),
                ("elementSize", ctypes.c_size_t),
                ("bytes", hsize_t),
                ("layout", ctypes.c_int),
                ("chunkRank", ctypes.c_int),
                ("chunks", hsize_t * H5S_MAX_RANK),
                ("filterCount", ctypes.c_int),
                ("filters", FilterFact * MAX_FILTERS),
                ("storedBytes", hsize_t),
                ("valueKind", ctypes.c_int),
                ("value", ctypes.c_char * VALUE_TEXT_LENGTH),
                ("valueLength", ctypes.c_size_t),
                ("valueWhole", ctypes.c_int)]


FactsVisitor = ctypes.CFUNCTYPE(None, ctypes.POINTER(Node), ctypes.POINTER(NodeFacts),
                                ctypes.c_void_p)


class CreationChoices(ctypes.Structure):
    """QV_CreationChoices: how the writer stores a dataset."""
    _fields_ = [("compression", ctypes.c_int),
                ("chunkRank", ctypes.c_int),
                ("chunkExtents", hsize_t * H5S_MAX_RANK),
                ("shuffle", ctypes.c_int)]

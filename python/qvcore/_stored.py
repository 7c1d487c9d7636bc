"""What HDF5 tells of one stored dataset by its name, without a scan: its
dtype, its fill value, and where a soft link leads. Every handle is closed
before the call returns. Call while holding the library's lock."""
import ctypes

import numpy

from ._dtypes import compound_dtype, scalar_dtype
from ._handles import owned
from ._library import LIB, free
from ._type_checks import check_attribute, check_type

H5P_DEFAULT = 0
H5T_CLASS_NAMES = {0: "integer", 1: "float", 2: "time", 3: "string", 4: "bitfield",
                   5: "opaque", 6: "compound", 7: "reference", 8: "enum",
                   9: "variable-length sequence", 10: "array"}
H5T_INTEGER, H5T_FLOAT, H5T_STRING, H5T_BITFIELD, H5T_COMPOUND, H5T_ENUM = 0, 1, 3, 4, 6, 8
H5T_ORDER_BE = 1
# The classes whose values the library reads in their native type; the
# others are refused before the library is asked for a native type.
READ_AS_NATIVE = (H5T_INTEGER, H5T_FLOAT, H5T_STRING, H5T_COMPOUND)
# The classes the library's attribute reads take (or refuse) quietly.
ATTRIBUTE_CLASSES = READ_AS_NATIVE + (H5T_BITFIELD, 5, 7, H5T_ENUM)
# The longest soft link followed, and how many links one name may pass.
LINK_TEXT = 4096
LINK_HOPS = 40


class StoredType:
    """A dataset's type as the module reads it: dtype, that of its values as
    given (object for variable-length strings, which the library reads as
    fixed strings as long as the longest); read, that of the values as the
    library reads them, when they are converted afterwards; variable
    whether its values are such strings."""

    def __init__(self, dtype, variable, read=None):
        self.dtype = numpy.dtype(object) if variable else dtype
        self.read = self.dtype if read is None else read
        self.variable = variable


def _format(native):
    address = LIB.typeIdToFormat(native)
    if not address:
        return None
    try:
        return ctypes.string_at(address).decode("ascii", "replace")
    finally:
        free(address)


def _class_name(stored):
    return class_name(LIB.H5Tget_class(stored))


def stored_type(handle, name):
    """The StoredType of the dataset name of the open file handle. Raises
    ValueError, naming the type, for one the module does not read."""
    with owned(LIB.H5Dopen2(handle, name, H5P_DEFAULT), LIB.H5Dclose) as dataset, \
            owned(LIB.H5Dget_type(dataset), LIB.H5Tclose) as stored:
        check_type(stored)
        if LIB.H5Tis_variable_str(stored) > 0:
            return StoredType(None, True)
        kind = LIB.H5Tget_class(stored)
        if kind == H5T_ENUM:
            return _enumeration(stored)
        if kind == H5T_BITFIELD:
            # Read as stored, little-endian from bit 0: unsigned integers.
            size = LIB.H5Tget_size(stored)
            return StoredType(numpy.dtype("u%d" % size), False, numpy.dtype("<u%d" % size))
        if kind not in READ_AS_NATIVE:
            raise ValueError(_refusal(stored))
        dtype = _native_dtype(stored)
        if kind == H5T_FLOAT and LIB.H5Tget_size(stored) == 2:
            # Half precision, read as single (exactly) and given as stored.
            return StoredType(numpy.dtype("f2"), False, dtype)
        return StoredType(dtype, False)


def _refusal(stored):
    return "its values are of HDF5's %s class, which qvcore does not read" % _class_name(stored)


def _native_dtype(stored):
    """The dtype of the values of type stored as the library reads them,
    or ValueError."""
    with owned(LIB.makeNativeType(stored), LIB.H5Tclose) as native:
        fmt = _format(native)
        if fmt == "compound":
            description = LIB.describeCompoundType(native)
            if not description:
                raise ValueError("its compound type cannot be described")
            try:
                return compound_dtype(description.contents, native)
            finally:
                LIB.destroyCompoundTypeDescription(description)
        dtype = scalar_dtype(fmt, LIB.H5Tget_size(native)) if fmt else None
        if dtype is None:
            raise ValueError(_refusal(stored))
        return dtype


def _members(stored, base):
    """The names and values of an enumeration's members."""
    members = {}
    value = numpy.zeros((), dtype=base)
    for i in range(LIB.H5Tget_nmembers(stored)):
        address = LIB.H5Tget_member_name(stored, i)
        if not address:
            raise ValueError("the names of its enumeration cannot be read")
        try:
            member = ctypes.string_at(address).decode("utf-8", "surrogateescape")
        finally:
            LIB.H5free_memory(address)
        if LIB.H5Tget_member_value(stored, i, value.ctypes.data_as(ctypes.c_void_p)) < 0:
            raise ValueError("the values of its enumeration cannot be read")
        members[member] = int(value)
    return members


def _enumeration(stored):
    """An enumeration's StoredType: read as the library reads it (its base
    integers in native order), given as those integers with the
    members in the dtype's metadata as h5py gives them; booleans (h5py's
    enumeration of FALSE 0 and TRUE 1) as bool."""
    with owned(LIB.H5Tget_super(stored), LIB.H5Tclose) as base_type:
        if LIB.H5Tget_class(base_type) != H5T_INTEGER:
            raise ValueError(_refusal(stored))
        base = _native_dtype(base_type)
        # The members' values are in the stored byte order.
        order = ">" if LIB.H5Tget_order(stored) == H5T_ORDER_BE else "<"
        members = _members(stored, base.newbyteorder(order))
    if members == {"FALSE": 0, "TRUE": 1}:
        return StoredType(numpy.dtype(bool), False, base)
    return StoredType(numpy.dtype(base.str, metadata={"enum": members}), False, base)


def attribute_class(handle, owner, name):
    """HDF5's class of the attribute name of the object owner (H5T_...), and
    whether its values are variable-length strings; ValueError when it
    cannot be opened, or cannot be read safely (check_attribute)."""
    with owned(LIB.H5Aopen_by_name(handle, owner, name, H5P_DEFAULT, H5P_DEFAULT),
               LIB.H5Aclose) as attribute, \
            owned(LIB.H5Aget_type(attribute), LIB.H5Tclose) as stored:
        check_attribute(attribute, stored)
        return LIB.H5Tget_class(stored), LIB.H5Tis_variable_str(stored) > 0


def class_name(kind):
    """The name of HDF5's type class kind, as the refusals give it."""
    return H5T_CLASS_NAMES.get(kind, "unknown")


def fill_value(handle, name, dtype):
    """The fill value of the dataset name, as one value of dtype (its
    native type)."""
    value = numpy.zeros((), dtype=dtype)
    with owned(LIB.H5Dopen2(handle, name, H5P_DEFAULT), LIB.H5Dclose) as dataset, \
            owned(LIB.H5Dget_type(dataset), LIB.H5Tclose) as stored, \
            owned(LIB.makeNativeType(stored), LIB.H5Tclose) as native, \
            owned(LIB.H5Dget_create_plist(dataset), LIB.H5Pclose) as plist:
        if LIB.H5Pget_fill_value(plist, native, value.ctypes.data_as(ctypes.c_void_p)) < 0:
            raise ValueError("its fill value cannot be read")
    return value[()]


def dimension_scales(handle, name):
    """The full names of the dimension scales attached to each dimension of
    the dataset name (a tuple of names for each; () where it has none).
    Raises ValueError when they cannot be read."""
    size = 1024
    while True:
        text = ctypes.create_string_buffer(size)
        needed = LIB.dimensionScaleNames(handle, name, text, size)
        if needed < 0:
            raise ValueError("its dimension scales cannot be read")
        if needed <= size:
            break
        size = needed
    if needed == 0:
        return ()
    lines = text.value.decode("utf-8", "surrogateescape").split("\n")[:-1]
    return tuple(tuple(line.split("\t")) if line else () for line in lines)


def soft_link_target(handle, name):
    """Where the soft link name leads (as stored: from the root, or from
    the link's group), or None when name is
    no soft link (a hard link, an external link, or nothing)."""
    text = ctypes.create_string_buffer(LINK_TEXT)
    if LIB.H5Lget_val(handle, name, text, LINK_TEXT, H5P_DEFAULT) < 0 or not text.value:
        return None
    return text.value

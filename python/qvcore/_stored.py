"""What HDF5 tells of one stored dataset by its name, without a scan: its
dtype, its fill value, and where a soft link leads. Every handle is closed
before the call returns. Call while holding the library's lock."""
import contextlib
import ctypes

import numpy

from ._dtypes import compound_dtype, scalar_dtype
from ._library import LIB, free

H5P_DEFAULT = 0
H5T_CLASS_NAMES = {0: "integer", 1: "float", 2: "time", 3: "string", 4: "bitfield",
                   5: "opaque", 6: "compound", 7: "reference", 8: "enum",
                   9: "variable-length sequence", 10: "array"}
# The longest soft link followed, and how many links one name may pass.
LINK_TEXT = 4096
LINK_HOPS = 40


@contextlib.contextmanager
def owned(identifier, close, failure="HDF5 cannot open it"):
    """An HDF5 identifier, closed with close when the block ends; ValueError
    saying failure when HDF5 gave none."""
    if identifier < 0:
        raise ValueError(failure)
    try:
        yield identifier
    finally:
        close(identifier)


class StoredType:
    """A dataset's type as the module reads it: dtype, the dtype of its
    values once read (object for variable-length strings, which the library
    reads as fixed strings as long as the longest), and variable whether
    its values are such strings."""

    def __init__(self, dtype, variable):
        self.dtype = numpy.dtype(object) if variable else dtype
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
    return H5T_CLASS_NAMES.get(LIB.H5Tget_class(stored), "unknown")


def stored_type(handle, name):
    """The StoredType of the dataset name of the open file handle. Raises
    ValueError, naming the type, for one the module does not read."""
    with owned(LIB.H5Dopen2(handle, name, H5P_DEFAULT), LIB.H5Dclose) as dataset, \
            owned(LIB.H5Dget_type(dataset), LIB.H5Tclose) as stored:
        if LIB.H5Tis_variable_str(stored) > 0:
            return StoredType(None, True)
        with owned(LIB.makeNativeType(stored), LIB.H5Tclose) as native:
            fmt = _format(native)
            if fmt == "compound":
                description = LIB.describeCompoundType(native)
                if not description:
                    raise ValueError("its compound type cannot be described")
                try:
                    return StoredType(compound_dtype(description.contents, native), False)
                finally:
                    LIB.destroyCompoundTypeDescription(description)
            dtype = scalar_dtype(fmt, LIB.H5Tget_size(native)) if fmt else None
            if dtype is None:
                raise ValueError("its values are of HDF5's %s class, which qvcore does not read"
                                 % _class_name(stored))
            return StoredType(dtype, False)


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

"""NumPy arrays over the value buffers that the library hands over."""
import ctypes

import numpy

from ._dtypes import compound_dtype, scalar_dtype
from ._errors import QvError
from ._library import LIB, free


class _Block:
    """A buffer the library handed over, released with free() once the last
    array on it is gone."""

    def __init__(self, address):
        self.address = address
        # Kept with the block: at the interpreter's exit the module's names
        # may be gone before the last array.
        self.free = free

    def __del__(self):
        self.free(self.address)


def node_dtype(node):
    """The dtype of one value of a described or filled node, from its format
    and its native type. Raises ValueError for a format without one. Call
    while holding the library's lock."""
    fmt = node.format.decode("ascii", "replace")
    if fmt == "compound":
        return compound_dtype(node.compoundDescription.contents, node.typeId)
    dtype = scalar_dtype(fmt, LIB.H5Tget_size(node.typeId))
    if dtype is None:
        raise ValueError("its values are of format '%s', for which there is no dtype" % fmt)
    return dtype


def field_shape(node):
    """The extents of a node, a tuple (empty for a scalar)."""
    return tuple(node.dims[:node.ndims])


def take_array(node, path, what):
    """The values of a filled node as a NumPy array of its extents (0-d for a
    scalar) that takes over the node's buffer: nothing is copied, and the
    node is left without a value. Call while holding the library's lock."""
    field = node.name.decode("utf-8", "surrogateescape")
    shape = field_shape(node)
    count = 1
    for extent in shape:
        count *= extent
    length = ctypes.c_size_t(0)
    address = LIB.takeNodeData(ctypes.byref(node), ctypes.byref(length))
    if not address:
        raise QvError(what, path, field, "the library gave no values")
    block = _Block(address)
    try:
        dtype = node_dtype(node)
    except ValueError as error:
        raise QvError(what, path, field, str(error)) from None
    if dtype.itemsize * count != length.value:
        raise QvError(what, path, field, "the library gave %d bytes for %d values of %d bytes"
                      % (length.value, count, dtype.itemsize))
    raw = (ctypes.c_char * length.value).from_address(address)
    raw.block = block
    return numpy.frombuffer(raw, dtype=dtype, count=count).reshape(shape)

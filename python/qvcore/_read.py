"""qvcore.read: one field of a file, or a slab of it, as a NumPy array."""
import ctypes

import numpy

from ._arrays import field_shape, node_dtype, take_array
from ._errors import QvError, library_reason, read_failure, start_call
from ._library import LIB
from ._lists import decoded_name, encoded_name, field_node, open_file, scanned
from ._memory_limit import check_within_limit
from ._records import ATTRIBUTE_NODE, hsize_t
from ._slabs import slab_of
from ._type_checks import check_field


# The stored chunks a read holds at once (two batches of half of it),
# besides the array and the worker threads' own chunk each: small enough
# to keep a read within 64 MiB of its array, large enough to keep every
# core decoding.
STORED_BUDGET = 6 << 20


def _slices(first, length):
    return tuple(slice(a, a + n) for a, n in zip(first, length))


def _bounds(node, path, field, start, count):
    """The slab asked for (the whole field when neither is given)."""
    dims = field_shape(node)
    if start is None and count is None:
        return (0,) * len(dims), dims
    try:
        return slab_of(dims, start, count)
    except ValueError as error:
        raise QvError("read a slab of", path, field, str(error)) from None


def _checked(nodes, node, path, field, attribute, handle=None):
    """The field's stored type (and an attribute's size) checked before
    HDF5 converts a value of it (see _type_checks)."""
    try:
        if handle is not None:
            check_field(handle, node.name, attribute)
            return
        with open_file(nodes, path, field, "read") as opened:
            check_field(opened, node.name, attribute)
    except ValueError as error:
        raise QvError("read", path, field, str(error)) from None


def _attribute(nodes, node, path, field, start, count):
    """An attribute's values, fetched whole (attributes are small); a slab is
    cut out of them."""
    _checked(nodes, node, path, field, True)
    start_call()
    if not LIB.markNodeForFetch(nodes, encoded_name(field)) or not LIB.fetchMarkedNodeData(nodes):
        raise QvError("read", path, field, library_reason())
    first, length = _bounds(node, path, field, start, count)
    values = take_array(node, path, "read")
    return values if (start, count) == (None, None) else values[_slices(first, length)].copy()


def _variable_string_bytes(handle, node):
    """The bytes HDF5 takes to hand over the variable-length strings of the
    dataset, each with its terminator (counted one string at a time, so
    without holding them all), or None when it holds no such strings or they cannot be counted
    (the read then says why)."""
    dataset = LIB.H5Dopen2(handle, node.name, 0)
    if dataset < 0:
        return None
    try:
        stored = LIB.H5Dget_type(dataset)
        space = LIB.H5Dget_space(dataset)
        native = LIB.H5Tget_native_type(stored, 0) if stored >= 0 else -1
        try:
            if native < 0 or space < 0 or LIB.H5Tis_variable_str(native) <= 0:
                return None
            size = hsize_t(0)
            if LIB.H5Dvlen_get_buf_size(dataset, native, space, ctypes.byref(size)) < 0:
                return None
            return size.value
        finally:
            for identifier, close in ((native, LIB.H5Tclose), (stored, LIB.H5Tclose),
                                      (space, LIB.H5Sclose)):
                if identifier >= 0:
                    close(identifier)
    finally:
        LIB.H5Dclose(dataset)


def _dataset(nodes, node, path, field, start, count):
    """A dataset's values, or a slab of them, read by the library straight
    into the array's memory."""
    with open_file(nodes, path, field, "read") as handle:
        _checked(nodes, node, path, field, False, handle)
        start_call()
        strings = _variable_string_bytes(handle, node)
        try:
            # Refused before HDF5 allocates them.
            check_within_limit(strings or 0)
        except ValueError as error:
            raise QvError("read", path, field, str(error)) from None
        start_call()
        if not LIB.describeDatasetNode(handle, node):
            raise QvError("read", path, field, library_reason())
        first, length = _bounds(node, path, field, start, count)
        if node.data:
            # Variable-length strings: the description read them, as long
            # as the longest.
            values = take_array(node, path, "read")
            return values if (start, count) == (None, None) else values[_slices(first, length)].copy()
        try:
            dtype = node_dtype(node)
            count = 1
            for extent in length:
                count *= extent
            # Refused before anything is allocated.
            check_within_limit(count * dtype.itemsize)
            values = numpy.empty(length, dtype=dtype)
        except ValueError as error:
            raise QvError("read", path, field, str(error)) from None
        if values.size == 0:
            return values
        rank = len(length)
        start_call()
        if not LIB.readDatasetSlabWithin(handle, node.name, rank, (hsize_t * rank)(*first),
                                         (hsize_t * rank)(*length),
                                         values.ctypes.data_as(ctypes.c_void_p), values.nbytes,
                                         STORED_BUDGET):
            raise QvError("read", path, field, read_failure(path, field))
        return values


def read(path, name, start=None, count=None):
    """The values of the dataset or attribute called name (its full path,
    such as "/data" or "/data/unit") in the HDF5 file at path, as a NumPy
    array of the field's extents: the dtype follows the field's format
    (a structured dtype for compounds, bytes "S<n>" for strings), and a
    scalar gives a 0-d array. The values are converted to the machine's
    native types as the library reads them, chunks decoded on every core,
    straight into the array's memory. Raises QvError when the field cannot
    be read.

    start and count ask for a slab: the first index and the extent in each
    dimension (start defaults to the origin, count to the rest of the
    field), giving an array of the count's shape. Of a dataset only the
    chunks that touch the slab are read.

    A read whose array would pass QV_MEMORY_LIMIT (MiB, as the reading
    programs take it: half the machine's memory when unset, 0 for none) is
    refused before the array is made; so is an attribute whose whole value
    would pass it.

    Damaged files: before HDF5 converts a value, the field's stored type is
    checked as h5py checks it when it builds a dtype (a compound whose
    members end past its declared size, an array type whose elements take
    other than its size), and such a field raises QvError where HDF5 would
    read and write outside its buffers (the tests' known-fault files
    compound-conversion-SEGV.h5, compound-conversion-heap-buffer-overflow.h5,
    compound-conversion-heap-use-after-free.h5 and
    array-conversion-heap-buffer-overflow.h5). Faults inside HDF5 elsewhere
    can still end the interpreter by a signal, in this process as in h5py's:
    damaged global heaps of variable-length strings (global-heap-SEGV.h5,
    global-heap-memcpy-param-overlap.h5; global-heap-loop-timeout.h5 hangs),
    a damaged link table (link-table-SEGV.h5) and a damaged object header
    (object-header-heap-buffer-overflow.h5). Read files from outside with
    the programs (qvunpack), which read in a sealed child."""
    field = decoded_name(encoded_name(name))
    with scanned(path, field, "read") as nodes:
        node = field_node(nodes, path, field, "read")
        get = _attribute if node.kind == ATTRIBUTE_NODE else _dataset
        return get(nodes, node, path, field, start, count)

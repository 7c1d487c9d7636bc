"""A dataset indexed as NumPy indexes: the selection read as slabs of the
library, straight into the result where every step is 1 (or -1), else
through reused slabs that cover a run of the kept rows, of which only the
kept values are copied out."""
import ctypes

import numpy

from ._arrays import take_array
from ._errors import QvError, library_reason, read_failure, start_call
from ._index import covering, select
from ._library import LIB
from ._read import STORED_BUDGET
from ._records import hsize_t

# The most memory the covering slabs of a stepped selection take at once.
COVERING_BUDGET = 64 << 20


def _read_slab(handle, dataset, first, length, into):
    """Reads the slab (first, length) of dataset into the C-contiguous array
    into, which has its shape."""
    rank = len(length)
    start_call()
    if not LIB.readDatasetSlabWithin(handle(), dataset._listed.encode("utf-8", "surrogateescape"),
                                     rank, (hsize_t * rank)(*first), (hsize_t * rank)(*length),
                                     into.ctypes.data_as(ctypes.c_void_p), into.nbytes,
                                     STORED_BUDGET):
        raise QvError("read", dataset.filename, dataset.name,
                      read_failure(dataset.filename, dataset._listed))


def _turned(values, blocks):
    """values turned along the dimensions whose step is negative, as an
    array of its own."""
    if all(step > 0 for _, _, step in blocks):
        return values
    turns = tuple(slice(None, None, -1) if step < 0 else slice(None) for _, _, step in blocks)
    return numpy.ascontiguousarray(values[turns])


def _stepped(handle, dataset, blocks, values):
    """Fills values (the selection's extents, field dimensions only) from
    slabs that cover the kept positions, a run of kept rows of the first
    dimension at a time, within COVERING_BUDGET."""
    rows = blocks[0]
    row_bytes = values.itemsize
    for _, extent, _ in blocks[1:]:
        row_bytes *= extent
    stride = abs(rows[2])
    per_slab = max(1, COVERING_BUDGET // max(1, row_bytes * stride))
    kept = values.shape[0]
    buffer = numpy.empty(min(kept, per_slab) * stride * row_bytes // values.itemsize,
                         dtype=values.dtype)
    picks = tuple(slice(None, None, abs(step)) for _, _, step in blocks)
    for done in range(0, kept, per_slab):
        taken = min(per_slab, kept - done)
        extents = ((taken - 1) * stride + 1,) + tuple(extent for _, extent, _ in blocks[1:])
        slab = buffer[:numpy.prod(extents, dtype=numpy.int64)].reshape(extents)
        first = rows[0] + done * stride
        _read_slab(handle, dataset, (first,) + tuple(low for low, _, _ in blocks[1:]), extents,
                   slab)
        values[done:done + taken] = slab[picks]
    return values


def _selected(handle, dataset, stored, selection):
    """The values of a selection with no empty range, in the field's
    dimensions."""
    blocks = [covering(positions) for positions in selection.ranges]
    extents = tuple(len(positions) for positions in selection.ranges)
    values = numpy.empty(extents, dtype=stored.read)
    if all(abs(step) == 1 for _, _, step in blocks):
        _read_slab(handle, dataset, tuple(low for low, _, _ in blocks),
                   tuple(extent for _, extent, _ in blocks), values)
        return _turned(values, blocks)
    # Rows kept low to high, then turned where a step is negative.
    ascending = [(low, extent, abs(step)) for low, extent, step in blocks]
    return _turned(_stepped(handle, dataset, ascending, values), blocks)


def _whole(handle, dataset):
    """The whole values of a dataset of variable-length strings, as bytes
    objects: the library reads them as fixed strings as long as the
    longest."""
    node = LIB.createDatasetNode(dataset._listed.encode("utf-8", "surrogateescape"))
    if not node:
        raise QvError("read", dataset.filename, dataset.name, "no memory for its node")
    try:
        start_call()
        if not LIB.describeDatasetNode(handle(), node):
            raise QvError("read", dataset.filename, dataset.name, library_reason())
        fixed = take_array(node.contents, dataset.filename, "read")
    finally:
        LIB.destroyNode(node)
    values = numpy.empty(fixed.shape, dtype=object)
    values[...] = fixed.tolist() if fixed.ndim else fixed[()]
    return values


def read_selection(handle, dataset, stored, key):
    """dataset[key] (key as NumPy's basic indexing takes it) of the file
    whose handle handle() gives: an array, or a NumPy scalar where NumPy
    gives one. Call while holding the library's lock."""
    selection = select(key, dataset.shape)
    if stored.variable:
        whole = _whole(handle, dataset)
        return whole[key]
    if any(len(positions) == 0 for positions in selection.ranges):
        values = numpy.empty(tuple(len(p) for p in selection.ranges), dtype=stored.dtype)
    else:
        values = _selected(handle, dataset, stored, selection)
        if stored.read != stored.dtype or stored.dtype.metadata:
            values = values.astype(stored.dtype)
    values = values.reshape(selection.shape)
    return values[()] if selection.scalar else values

"""NumPy's basic indexing, turned into what a dataset reads: along each
dimension the positions kept (a range, its step negative too) and whether
the dimension stays in the result."""
import operator

import numpy

_VALID = ("only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and "
          "integer or boolean arrays are valid indices")


class Selection:
    """What a key selects from a field of extents shape: ranges holds, for
    each of the field's dimensions, the positions read (a range); dropped
    the dimensions an integer took out of the result; shape the result's
    extents (new axes included); scalar whether NumPy gives a scalar (every
    dimension taken by an integer, no ellipsis)."""

    def __init__(self, ranges, dropped, shape, scalar):
        self.ranges = ranges
        self.dropped = dropped
        self.shape = shape
        self.scalar = scalar


def _entries(key):
    if not isinstance(key, tuple):
        key = (key,)
    for entry in key:
        if entry is None or entry is Ellipsis or isinstance(entry, slice):
            continue
        if isinstance(entry, (bool, numpy.bool_, list, tuple)) \
                or isinstance(entry, numpy.ndarray) and entry.ndim > 0:
            raise TypeError("qvcore datasets take NumPy's basic indexing only (integers, "
                            "slices, `...`, None); for array or boolean indices, read the "
                            "slab and index the array")
        if not hasattr(entry, "__index__"):
            raise IndexError(_VALID)
    return key


def _range_of(entry, extent, axis):
    """The positions an integer or slice takes along one dimension."""
    if isinstance(entry, slice):
        for part in (entry.start, entry.stop, entry.step):
            if part is not None and not hasattr(part, "__index__"):
                raise TypeError("slice indices must be integers or None or have an "
                                "__index__ method")
        return range(*entry.indices(extent))
    position = operator.index(entry)
    if not -extent <= position < extent:
        raise IndexError("index %d is out of bounds for axis %d with size %d"
                         % (position, axis, extent))
    position %= extent
    return range(position, position + 1)


def select(key, shape):
    """The Selection of key (what NumPy's basic indexing takes) on a field of
    extents shape. Raises IndexError, TypeError or ValueError as NumPy does
    for such a key on an array of that shape."""
    key = _entries(key)
    if sum(1 for entry in key if entry is Ellipsis) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    used = sum(1 for entry in key if entry is not None and entry is not Ellipsis)
    if used > len(shape):
        raise IndexError("too many indices for array: array is %d-dimensional, but %d were "
                         "indexed" % (len(shape), used))
    ellipsis = any(entry is Ellipsis for entry in key)
    if not ellipsis:
        key = key + (Ellipsis,)
    ranges, dropped, result = [], [], []
    axis = 0
    for entry in key:
        if entry is None:
            result.append(1)
        elif entry is Ellipsis:
            for _ in range(len(shape) - used):
                ranges.append(range(shape[axis]))
                result.append(shape[axis])
                axis += 1
        else:
            ranges.append(_range_of(entry, shape[axis], axis))
            if isinstance(entry, slice):
                result.append(len(ranges[-1]))
            else:
                dropped.append(axis)
            axis += 1
    scalar = not ellipsis and len(dropped) == len(shape) and len(result) == 0
    return Selection(tuple(ranges), tuple(dropped), tuple(result), scalar)


def covering(positions):
    """The first position and the extent of the block that holds every
    position of a non-empty range, and the step that picks them from it
    (its sign the range's)."""
    low, high = min(positions[0], positions[-1]), max(positions[0], positions[-1])
    return low, high - low + 1, positions.step

"""Slabs of a field: the start and count a caller gives, checked against the
field's extents."""
import numbers


def slab_of(dims, start, count):
    """The slab (start, count), each a tuple of one entry per dimension, for
    a field of extents dims; start defaults to the origin, count to the rest
    of the field. Raises ValueError, saying what is wrong, for a slab of
    another rank, an entry that is not a whole number, a negative start, a
    count below 1, or a slab that reaches past an extent."""
    rank = len(dims)
    start = tuple(start) if start is not None else (0,) * rank
    if len(start) != rank:
        raise ValueError("start has %d entries for a field of rank %d" % (len(start), rank))
    if count is None:
        count = tuple(extent - first if isinstance(first, numbers.Integral) else first
                      for extent, first in zip(dims, start))
    count = tuple(count)
    if len(count) != rank:
        raise ValueError("count has %d entries for a field of rank %d" % (len(count), rank))
    for i, (first, length, extent) in enumerate(zip(start, count, dims)):
        for word, value in (("start", first), ("count", length)):
            if isinstance(value, bool) or not isinstance(value, numbers.Integral):
                raise ValueError("%s[%d] is %r, not a whole number" % (word, i, value))
        if first < 0:
            raise ValueError("start[%d] is %d, below 0" % (i, first))
        if length < 1:
            raise ValueError("count[%d] is %d, below 1" % (i, length))
        if first + length > extent:
            raise ValueError("start[%d] + count[%d] is %d, past the extent %d"
                             % (i, i, first + length, extent))
    return tuple(int(v) for v in start), tuple(int(v) for v in count)

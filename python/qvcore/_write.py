"""qvcore.write: a new HDF5 file of NumPy arrays, through the library's
writer (deflate on every core, in chunks any reader inflates on its own)."""
import ctypes
import os
from collections.abc import Mapping

import numpy

from ._errors import QvError, library_reason, start_call
from ._library import LIB, LOCK, SlabFill, quiet
from ._output import PendingOutput
from ._records import CreationChoices, H5S_MAX_RANK, hsize_t
from ._write_types import UnwritableDtype, hdf5_type

# The most bytes of a strided array made contiguous at once, as it streams
# into its dataset.
_PIECE_BYTES = 16 << 20
# The most bytes HDF5 stores in one chunk.
_MOST_CHUNK_BYTES = 0xFFFFFFFF


class _Failed(Exception):
    """A write that failed, for the reason and field given."""

    def __init__(self, field, reason):
        super().__init__(reason)
        self.field = field
        self.reason = reason


def _reason():
    """Why the library call just made failed: the system's reason where a
    system call on the file failed, else what the library said."""
    errno = ctypes.get_errno()
    if errno:
        return os.strerror(errno)
    return library_reason() or "HDF5 refused it"


def _absolute(name):
    text = name.decode("utf-8", "surrogateescape") if isinstance(name, bytes) else str(name)
    parts = [part for part in text.split("/") if part]
    return "/" + "/".join(parts)


def _per_field(option, field, kind):
    """option for field: its entry where a mapping is given (default when it
    has none)."""
    if isinstance(option, Mapping):
        for key, value in option.items():
            if _absolute(key) == field:
                return value
        return None if kind == "chunks" else False
    return option


def _choices(field, array, level, chunks, shuffle):
    """The writer's storage for the array, checked as qvpack checks -k and
    -s against its field; _Failed with the reason when it does not suit."""
    choices = CreationChoices(compression=level, chunkRank=0, shuffle=1 if shuffle else 0)
    if chunks is None and not shuffle:
        return choices
    if level < 1:
        raise _Failed(field, "Chunk extents and shuffle need a compression level of 1 to 9")
    if chunks is None:
        return choices
    extents = tuple(int(extent) for extent in chunks)
    if not 1 <= len(extents) <= H5S_MAX_RANK or min(extents) < 1:
        raise _Failed(field, "The chunk extents '%s' must be 1 to %d whole numbers of at least 1"
                      % (",".join(str(e) for e in extents), H5S_MAX_RANK))
    if len(extents) != array.ndim:
        raise _Failed(field, "The chunk extents give %d dimensions; the field '%s' has %d"
                      % (len(extents), field, array.ndim))
    size = array.dtype.itemsize
    for d, (extent, most) in enumerate(zip(extents, array.shape)):
        most = max(most, 1)
        if extent > most:
            raise _Failed(field, "The chunk extent %d of dimension %d is more than the field's "
                          "extent %d" % (extent, d + 1, most))
        size *= extent
    if size > _MOST_CHUNK_BYTES:
        raise _Failed(field, "A chunk of %d bytes is more than the %d bytes HDF5 stores in one "
                      "chunk" % (size, _MOST_CHUNK_BYTES))
    choices.chunkRank = len(extents)
    for d, extent in enumerate(extents):
        choices.chunkExtents[d] = extent
    return choices


class _Pieces:
    """The values of a strided array in row-major order, in pieces of the
    sizes the writer asks for: made contiguous a block of its leading
    dimensions at a time, at most _PIECE_BYTES each."""

    def __init__(self, array):
        lead = 0
        while lead < array.ndim and array[(0,) * lead].nbytes > _PIECE_BYTES:
            lead += 1
        self.blocks = (numpy.ascontiguousarray(array[index]).reshape(-1).view(numpy.uint8)
                       for index in numpy.ndindex(*array.shape[:lead]))
        self.carry = numpy.empty(0, numpy.uint8)

    def fill(self, data, size, _context):
        target = (ctypes.c_ubyte * size).from_address(data)
        into = numpy.frombuffer(target, numpy.uint8)
        done = 0
        while done < size:
            if self.carry.size == 0:
                self.carry = next(self.blocks, None)
                if self.carry is None:
                    return 0
            take = min(size - done, self.carry.size)
            into[done:done + take] = self.carry[:take]
            self.carry = self.carry[take:]
            done += take
        return 1


def _groups_for(handle, field, itself=False):
    """Makes the groups above field (and field itself with itself) that the
    file does not hold yet."""
    parts = [part for part in field.split("/") if part]
    names = ["/" + "/".join(parts[:i]) for i in range(1, len(parts) + (1 if itself else 0))]
    for name in names:
        encoded = name.encode("utf-8", "surrogateescape")
        if LIB.H5Lexists(handle, encoded, 0) > 0:
            continue
        start_call()
        group = LIB.createGroupWithComment(handle, encoded, None)
        if group < 0 or LIB.closeGroup(group) < 0:
            raise _Failed(field, _reason())


def _write_dataset(handle, field, array, choices):
    _groups_for(handle, field)
    extents = (hsize_t * max(array.ndim, 1))(*array.shape)
    whole = array.flags.c_contiguous or array.ndim == 0
    values = array.ctypes.data_as(ctypes.c_void_p) if whole else None
    with hdf5_type(array.dtype) as type_id:
        ctypes.set_errno(0)
        start_call()
        dataset = LIB.writeDatasetWithChoices(handle, type_id,
                                              field.encode("utf-8", "surrogateescape"),
                                              array.ndim, extents, values, ctypes.byref(choices))
        if dataset < 0:
            raise _Failed(field, _reason())
        try:
            if not whole:
                fill = SlabFill(_Pieces(array).fill)
                if LIB.streamSlabsToDataset(dataset, type_id, 0, fill, None) != 0:
                    raise _Failed(field, _reason())
        finally:
            ctypes.set_errno(0)
            closed = LIB.closeDataset(dataset) >= 0
        if not closed:
            raise _Failed(field, _reason())


def _attribute_value(value):
    array = numpy.asarray(value)
    if array.dtype.kind == "U":
        array = numpy.char.encode(array, "utf-8")
    return numpy.require(array, requirements="C")


def _write_attributes(handle, owner, values):
    _groups_for(handle, owner, itself=True)
    start_call()
    location = LIB.H5Oopen(handle, owner.encode("utf-8", "surrogateescape"), 0)
    if location < 0:
        raise _Failed(owner, _reason())
    try:
        for name, value in values.items():
            array = _attribute_value(value)
            where = "%s/%s" % (owner.rstrip("/"), name)
            encoded = str(name).encode("utf-8", "surrogateescape")
            data = array.ctypes.data_as(ctypes.c_void_p)
            with hdf5_type(array.dtype) as type_id:
                ctypes.set_errno(0)
                start_call()
                if array.ndim == 0:
                    status = LIB.writeScalarAttribute(location, type_id, encoded, data)
                else:
                    extents = (hsize_t * array.ndim)(*array.shape)
                    status = LIB.writeSimpleAttribute(location, type_id, encoded, array.ndim,
                                                      extents, data)
            if status != 0:
                raise _Failed(where, _reason())
    finally:
        LIB.H5Oclose(location)


def _plan(fields, level, chunks, shuffle):
    """Each field's absolute name, array and storage, all checked before a
    byte is written."""
    if not isinstance(fields, Mapping):
        raise _Failed(None, "fields must be a mapping of names to arrays")
    plan = []
    for name, value in fields.items():
        field = _absolute(name)
        if field == "/":
            raise _Failed(field, "a field needs a name below the root group")
        array = numpy.asarray(value)
        with LOCK:
            try:
                with hdf5_type(array.dtype):
                    pass
            except UnwritableDtype as error:
                raise _Failed(field, str(error)) from None
        plan.append((field, array, _choices(field, array, level,
                                            _per_field(chunks, field, "chunks"),
                                            _per_field(shuffle, field, "shuffle"))))
    return plan


def _write_file(name, plan, attrs):
    ctypes.set_errno(0)
    start_call()
    handle = LIB.createDataFile(os.fsencode(name))
    if handle < 0:
        raise _Failed(None, _reason())
    complete = False
    try:
        for field, array, choices in plan:
            _write_dataset(handle, field, array, choices)
        for owner, values in (attrs or {}).items():
            _write_attributes(handle, _absolute(owner), values)
        complete = True
    finally:
        # A file that failed is given up, so that HDF5 lets go of it.
        ctypes.set_errno(0)
        closed = LIB.closeWrittenFile(handle, 0 if complete else 1) == 0
    if not closed:
        raise _Failed(None, _reason())


def write(path, fields, level=6, chunks=None, shuffle=False, attrs=None):
    """Writes a new HDF5 file at path holding fields, a mapping of names
    (such as "/grid/t2m"; the groups above are made as needed) to arrays,
    each a dataset of the array's shape and dtype, in mapping order.

    level: 1 to 9 deflates each dataset at that level, on every core, in
    independent blocks that any reader inflates (in one chunk of the whole
    field, or the fewest equal chunks HDF5 can store, unless chunks says
    otherwise); 0 stores it contiguous. chunks: the chunk extents, one for
    each dimension (qvpack's -k), and shuffle: HDF5's byte shuffle before
    deflate (qvpack's -s); either may be a mapping of field names to their
    own. attrs: a mapping of object names (fields, groups: made as needed,
    "/" the root) to mappings of attribute names to values (str is written
    as UTF-8 bytes).

    The dtypes written: integers of 1, 2, 4 and 8 bytes, float32, float64
    and the machine's long double, in either byte order; bool (the
    library's "hbool", read back as uint8); bytes "S<n>"; structured dtypes
    of these, with array members and structured members. Any other raises
    QvError naming it, before the file is touched.

    The arrays are read where they lie, never copied whole (a strided
    array streams through pieces of a few MiB). The file is written under a
    temporary name beside path and takes its place only when complete: a
    failure (a full disk) removes the temporary, leaves a file that was at
    path byte for byte as it was, and raises QvError with the reason. No
    times are recorded: the same fields give the same bytes."""
    try:
        level = int(level)
        if not 0 <= level <= 9:
            raise ValueError
    except (TypeError, ValueError):
        raise QvError("write", path, None, "Compression must be set to between 0 and 9") from None
    try:
        plan = _plan(fields, level, chunks, shuffle)
    except _Failed as failure:
        raise QvError("write", path, failure.field, failure.reason) from None
    with LOCK:
        try:
            pending = PendingOutput(os.fsdecode(path))
        except OSError as error:
            raise QvError("write", path, None, os.strerror(error.errno) if error.errno
                          else str(error)) from None
        try:
            _write_file(pending.name, plan, attrs)
            pending.commit()
        except _Failed as failure:
            pending.discard()
            raise QvError("write", path, failure.field, failure.reason) from None
        except OSError as error:
            pending.discard()
            raise QvError("write", path, None, os.strerror(error.errno) if error.errno
                          else str(error)) from None
        except BaseException:
            pending.discard()
            raise
        finally:
            quiet()

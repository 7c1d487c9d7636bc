"""qvcore.open: a file as a read-only mapping of groups and datasets, read
by name and sliced as NumPy arrays are. No object holds an HDF5 handle
between calls: each read opens the file for its length, so that objects
pickle as their file's path and their name and travel to other processes.
An isolated file is never opened in this process: its listing and every
read come from the reading programs' sealed child (_isolated_objects)."""
import collections.abc
import contextlib
import os

from ._errors import MissingName, QvError, library_reason, start_call
from ._isolated_objects import (isolated_attribute, isolated_fill_value, isolated_scales,
                                isolated_selection, isolated_type)
from ._library import LIB, LOCK, quiet
from ._slab_reads import read_selection
from ._stored import dimension_scales, fill_value, stored_type
from ._tree import joined, tree_of
from ._values import attribute_value


@contextlib.contextmanager
def opened_file(path, field, what):
    """The file at path opened read-only for the length of the block, the
    library's lock held; yields a function giving its handle, the file
    being opened when first asked."""
    with LOCK:
        handles = []

        def handle():
            if not handles:
                start_call()
                opened = LIB.openDataFile(os.fsencode(path), b"r")
                if opened < 0:
                    raise QvError(what, path, field,
                                  library_reason() or "the file cannot be opened")
                handles.append(opened)
            return handles[0]

        try:
            yield handle
        finally:
            for opened in handles:
                LIB.closeDataFile(opened)
            quiet()


class _Object:
    """What groups and datasets share: the file's path, the full name asked
    for, the listed name it resolved to (through soft links), .attrs."""

    def __init__(self, tree, name, listed):
        self._tree = tree
        self.name = name
        self._listed = listed

    @property
    def filename(self):
        """The path of the file, as given to open."""
        return self._tree.path

    @property
    def isolated(self):
        """Whether the file is read in the sealed child (see open)."""
        return self._tree.isolated

    @property
    def attrs(self):
        """The object's attributes: a read-only mapping from their names, in
        listing order, to their values, each read from the file when asked
        for (see Attributes)."""
        return Attributes(self._tree, self._listed)

    def __reduce__(self):
        return (_object_at, (self._tree.path, self.name, self._tree.isolated))

    def __eq__(self, other):
        return (type(self) is type(other) and self._tree.path == other._tree.path
                and self._listed == other._listed)

    def __hash__(self):
        return hash((self._tree.path, self._listed))


def _object_at(path, name, isolated=False):
    """The group or dataset called name in the file at path: what a pickled
    object is made from again."""
    return File(path, isolated)[name]


class Group(_Object, collections.abc.Mapping):
    """A group: a read-only mapping from its members' names (in listing
    order) to Group and Dataset objects; names with "/" reach further down,
    and names from "/" start at the root."""

    def __getitem__(self, name):
        if not isinstance(name, (str, bytes)):
            raise TypeError("a member's name is a str, not %s" % type(name).__name__)
        name = os.fsdecode(name)
        asked = joined(self.name, name)
        if self._tree.isolated:
            listed = self._tree.resolve(joined(self._listed, name), "read", None)
        else:
            with opened_file(self._tree.path, asked, "read") as handle:
                listed = self._tree.resolve(joined(self._listed, name), "read", handle)
        kind = "group" if listed == "/" else self._tree.nodes[listed].kind
        made = {"group": Group, "dataset": Dataset, "datatype": Datatype}.get(kind)
        if made is None:
            # An attribute's full name: .attrs holds it.
            raise MissingName("read", self._tree.path, asked,
                              "'%s' is an attribute, not a group or dataset" % asked)
        return made(self._tree, asked, listed)

    def __contains__(self, name):
        try:
            self[name]
        except (KeyError, TypeError):
            return False
        return True

    def __iter__(self):
        for name in self._tree.members.get(self._listed, ()):
            yield name.rpartition("/")[2]

    def __len__(self):
        return len(self._tree.members.get(self._listed, ()))

    def __repr__(self):
        return "<qvcore.Group %r (%d members) of %r>" % (self.name, len(self), self.filename)


class File(Group):
    """The HDF5 file at path, read-only: the root group, whose listing is
    made by one scan when it is opened (and kept while the file is
    unchanged), so that names, members and attributes cost no further scan.
    Usable as a context manager; it holds no handle, so closing it only
    marks the end of its use. isolated: see open."""

    def __init__(self, path, isolated=False):
        super().__init__(tree_of(os.fspath(path), "open", isolated), "/", "/")

    def __reduce__(self):
        return (File, (self._tree.path, self._tree.isolated))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        """Nothing to release: the file is opened by each read alone."""

    def __repr__(self):
        return "<qvcore.File %r>" % self.filename


def open(path, isolated=False):  # pylint: disable=redefined-builtin
    """The HDF5 file at path as a File. Raises QvError when it cannot be
    listed (an OSError too, with errno and filename, when it cannot be
    opened).

    isolated=True reads it as the reading programs do, in their sealed
    child (no network, no writing, no programs started, QV_MEMORY_LIMIT,
    QV_CPU_LIMIT and QV_FOREIGN_DATA as they take them): the listing is
    scanned there as qvshow -j scans it, and each slab read, attribute and
    type is read there, the values handed back through shared memory, so
    that a file that crashes HDF5, runs out of CPU time or passes the memory
    limit raises QvError with the programs' reason and this process goes on.
    Turn it on for files from outside (uploads, shared notebooks, ingest
    pipelines); each read then costs a child's start (some 20 ms) more.
    Off (the default), the file is read in this process, fastest. The
    objects of an isolated file pickle as isolated, and to_dask and the
    xarray backend read them isolated too."""
    return File(path, isolated)


class Datatype(_Object):
    """A committed datatype: known by name only."""

    def __repr__(self):
        return "<qvcore.Datatype %r of %r>" % (self.name, self.filename)


class Dataset(_Object):
    """A dataset, read when indexed as a NumPy array is indexed: integers
    (negative from the end), slices with steps (negative too), `...`,
    None and (): only the stored chunks the selection touches are read,
    decoded on every core, a stepped selection through slabs that cover it
    within a fixed memory budget. Errors are QvError (for a read that
    fails) and the IndexError, TypeError or ValueError NumPy raises for
    such a key."""

    def __init__(self, tree, name, listed):
        super().__init__(tree, name, listed)
        self._facts = tree.nodes[listed]
        self._type = None

    def _stored(self):
        # Kept with the listing, for every object made of the same name.
        if self._type is None:
            self._type = self._tree.types.get(self._listed)
        if self._type is None and self._tree.isolated:
            self._type = isolated_type(self)
        if self._type is None:
            with opened_file(self.filename, self.name, "read") as handle:
                try:
                    self._type = stored_type(handle(), os.fsencode(self._listed))
                except ValueError as error:
                    raise QvError("read", self.filename, self.name, str(error)) from None
            self._tree.types[self._listed] = self._type
        return self._type

    @property
    def shape(self):
        """The extents, a tuple (empty for a scalar); None for an empty
        dataspace."""
        return self._facts.dims

    @property
    def dtype(self):
        """The dtype of the values as read, as h5py reads them but in native
        byte order: structured for compounds (fixed arrays inside them with
        their shapes), "S<n>" for fixed strings, object (bytes) for
        variable-length strings, float16 for half precision, unsigned
        integers of their size for bitfields, the base integers for
        enumerations (members in the dtype's metadata, as h5py gives them),
        bool for h5py's booleans. References, variable-length sequences,
        opaque and array types are refused with a QvError naming the
        class."""
        return self._stored().dtype

    @property
    def ndim(self):
        return len(self.shape or ())

    @property
    def size(self):
        count = 1
        for extent in self.shape or ():
            count *= extent
        return count

    @property
    def nbytes(self):
        return self.size * self.dtype.itemsize

    @property
    def chunks(self):
        """The stored chunks' extents, or None when not chunked."""
        return self._facts.chunks

    @property
    def compression(self):
        """The filters of the pipeline, in the order applied, as the listing
        gives them (Filter: id, name, readable); () for none."""
        return self._facts.filters or ()

    @property
    def layout(self):
        return self._facts.layout

    @property
    def fillvalue(self):
        """The fill value, one value of dtype (0 where none was set)."""
        if self._tree.isolated:
            return isolated_fill_value(self)
        with opened_file(self.filename, self.name, "read") as handle:
            try:
                return fill_value(handle(), os.fsencode(self._listed), self.dtype)
            except ValueError as error:
                raise QvError("read", self.filename, self.name, str(error)) from None

    @property
    def enum_members(self):
        """An enumeration's members, name to value (as in dtype.metadata,
        where h5py keeps them too); None for other types."""
        metadata = self.dtype.metadata or {}
        return dict(metadata["enum"]) if "enum" in metadata else None

    @property
    def dimension_scales(self):
        """The full names of the dimension scales attached to each dimension
        (a tuple of names per dimension, () for a dimension without), or ()
        when none is attached: what h5py's .dims holds, by name."""
        if self._tree.isolated:
            return isolated_scales(self._tree, self._listed)
        with opened_file(self.filename, self.name, "read") as handle:
            try:
                return dimension_scales(handle(), os.fsencode(self._listed))
            except ValueError as error:
                raise QvError("read", self.filename, self.name, str(error)) from None

    def __len__(self):
        if not self.shape:
            raise TypeError("len() of unsized object")
        return self.shape[0]

    def __getitem__(self, key):
        if self.shape is None:
            raise QvError("read", self.filename, self.name,
                          "%s has an empty dataspace and holds no value" % self.name)
        stored = self._stored()
        if self._tree.isolated:
            return isolated_selection(self, stored, key)
        with opened_file(self.filename, self.name, "read") as handle:
            return read_selection(handle, self, stored, key)

    def __array__(self, dtype=None, copy=None):  # pylint: disable=unused-argument
        values = self[...]
        return values.astype(dtype) if dtype is not None else values

    def __repr__(self):
        return "<qvcore.Dataset %r: shape %s, dtype %s, of %r>" % (
            self.name, self.shape, self._type.dtype if self._type else "?", self.filename)


class Attributes(collections.abc.Mapping):
    """The attributes of one group or dataset: their names in listing order,
    each value read from the file when asked for, as h5py gives it: a NumPy
    scalar for a single value, an array otherwise, None for an empty
    attribute; variable-length strings as str, fixed ones as bytes; a
    dataset's DIMENSION_LIST as the full names of the scales on each
    dimension, where h5py gives references. An attribute that cannot be
    read raises QvError when asked for; the others read all the same."""

    def __init__(self, tree, owner):
        self._tree = tree
        self._owner = owner

    def _names(self):
        return self._tree.attributes.get(self._owner, ())

    def __getitem__(self, name):
        if name not in self:
            raise KeyError(name)
        full = self._full(name)
        if self._tree.isolated:
            return isolated_attribute(self._tree, full)
        with opened_file(self._tree.path, full, "read attribute") as handle:
            return attribute_value(handle, self._tree, full)

    def _full(self, name):
        return self._owner.rstrip("/") + "/" + name

    def __contains__(self, name):
        return isinstance(name, str) and self._full(name) in self._names()

    def listed(self, name):
        """What the listing tells of the attribute name (a qvcore.Node)."""
        if name not in self:
            raise KeyError(name)
        return self._tree.nodes[self._full(name)]

    def __iter__(self):
        for name in self._names():
            yield name.rpartition("/")[2]

    def __len__(self):
        return len(self._names())

    def __repr__(self):
        return "<qvcore.Attributes of %r: %s>" % (self._owner, list(self))

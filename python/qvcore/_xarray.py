"""The xarray backend "qvcore": netCDF-4 and HDF5 files opened lazily, each
variable read by qvcore's slab reads when xarray asks for values.

Dimensions come from the dimension scales (netCDF-4's dimensions and
coordinate variables) and are named after the scale's dataset; dimensions
without a scale are named phony_dim_N, numbered across the file in order
of appearance, as h5netcdf's phony_dims="sort" names them. CF decoding is
xarray's, as for its other engines. xarray is imported only here, so that
the module imports without it."""
import collections
import os

import numpy
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.backends.common import AbstractDataStore
from xarray.backends.store import StoreBackendEntrypoint
from xarray.coding.strings import create_vlen_dtype
from xarray.core import indexing
from xarray.core.utils import FrozenDict
from xarray.core.variable import Variable

from ._dask import default_chunks
from ._dtypes import scalar_dtype
from ._objects import Dataset, File, Group

# The attributes that carry HDF5's and netCDF-4's bookkeeping, not the
# data's description: hidden, as h5netcdf hides them.
HIDDEN = frozenset(["REFERENCE_LIST", "CLASS", "DIMENSION_LIST", "NAME", "_Netcdf4Dimid",
                    "_Netcdf4Coordinates", "_nc3_strict", "_NCProperties"])
NOT_A_VARIABLE = b"This is a netCDF dimension but not a netCDF variable."


class QvcoreArray(BackendArray):
    """A variable's values, read when xarray indexes them."""

    def __init__(self, dataset):
        self.dataset = dataset
        self.shape = dataset.shape
        self.dtype = dataset.dtype
        if self.dtype == object:
            # Variable-length strings, as xarray's own backends mark them.
            self.dtype = create_vlen_dtype(str)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape,
                                                  indexing.IndexingSupport.BASIC, self._read)

    def _read(self, key):
        values = self.dataset[key]
        if self.dataset.dtype == object:
            texts = numpy.empty(numpy.shape(values), dtype=object)
            texts[...] = [text.decode("utf-8", "surrogateescape")
                          for text in numpy.ravel(values)] if numpy.ndim(values) else \
                values.decode("utf-8", "surrogateescape")
            return texts
        return values


def _attribute(attributes, name):
    """An attribute's value as h5netcdf gives it: strings of more than one
    character as text, one-element arrays as their element, empty ones as
    empty arrays of their type."""
    value = attributes[name]
    if value is None:
        return numpy.array([], dtype=scalar_dtype(attributes.listed(name).format or "", 1))
    if isinstance(value, bytes):
        return value.decode("utf-8", "surrogateescape")
    if isinstance(value, numpy.ndarray):
        if value.dtype.kind == "S" and value.dtype.itemsize > 1:
            value = [text.decode("utf-8", "surrogateescape") for text in value.flat]
        elif value.dtype.kind in "SO":
            value = value.tolist()
        if len(value) == 1:
            return value[0]
    return value


def _attributes(attributes):
    return {name: _attribute(attributes, name) for name in attributes if name not in HIDDEN}


class QvcoreStore(AbstractDataStore):
    """One group of a file, as xarray's stores give it."""

    def __init__(self, path, group=None, isolated=False):
        self.file = File(path, isolated)
        found = self.file[group] if group else self.file
        if not isinstance(found, Group):
            raise ValueError("'%s' is not a group" % group)
        self.group = found
        self._dimensions = None

    def _members(self):
        return [(name, self.group[name]) for name in self.group]

    def _dims_of_all(self):
        """Each variable's dimension names, and the group's dimensions."""
        if self._dimensions is None:
            groups = _group_dimensions(self.file)
            dims = {name: _variable_dims(member, groups[self.group._listed])
                    for name, member in self._members()
                    if isinstance(member, Dataset) and member.shape is not None}
            sizes = {}
            for name, member in self._members():
                if name in dims:
                    for dim, extent in zip(dims[name], member.shape):
                        sizes.setdefault(dim, extent)
            self._dimensions = (dims, sizes)
        return self._dimensions

    def get_variables(self):
        dims, _ = self._dims_of_all()
        variables = {}
        for name, member in self._members():
            if name not in dims or member.attrs.get("NAME", b"").startswith(NOT_A_VARIABLE):
                continue
            attrs = _attributes(member.attrs)
            encoding = {"chunksizes": member.chunks, "source": self.file.filename,
                        "original_shape": member.shape,
                        "dtype": str if member.dtype == object else member.dtype}
            if member.shape:
                # The blocks to_dask makes: stored chunks merged up to
                # about 128 MiB, or rows of about that much.
                blocks = default_chunks(member)
                encoding["preferred_chunks"] = {dim: extents[0] for dim, extents
                                                in zip(dims[name], blocks)}
            data = indexing.LazilyIndexedArray(QvcoreArray(member))
            variables[name] = Variable(dims[name], data, attrs, encoding)
        return FrozenDict(variables)

    def get_attrs(self):
        return FrozenDict(_attributes(self.group.attrs))

    def get_dimensions(self):
        return FrozenDict(self._dims_of_all()[1])

    def get_encoding(self):
        return {}

    def close(self):
        self.file.close()


def _is_scale(member):
    return isinstance(member, Dataset) and member.attrs.get("CLASS") == b"DIMENSION_SCALE"


def _unnamed_axes(member):
    """The extents of member's dimensions that no scale names, or () when a
    scale is attached to any."""
    if "DIMENSION_LIST" in member.attrs and any(member.dimension_scales):
        return ()
    return tuple(member.shape)


def _group_dimensions(file):
    """For every group of the file (by listed name), its dimensions in
    order, name to extent: the scales among its members, then the phony
    dimensions its variables without scales need (as many of each extent
    as one such variable has). Groups are visited from the root, depth
    first, and phony dimensions numbered in that order after the scales met
    so far, as h5netcdf's phony_dims="sort" numbers them."""
    found, counts = {}, {"scales": 0, "phony": 0}

    def visit(group):
        dims, needed = collections.OrderedDict(), collections.Counter()
        members = [(name, group[name]) for name in group]
        for name, member in members:
            if _is_scale(member):
                dims[name] = member.shape[0] if member.shape else 0
                counts["scales"] += 1
            elif isinstance(member, Dataset) and member.shape:
                needed |= collections.Counter(_unnamed_axes(member))
        labeled = collections.Counter(dims.values())
        for extent, count in needed.items():
            for _ in range(labeled[extent], count):
                dims["phony_dim_%d" % (counts["phony"] + counts["scales"])] = extent
                counts["phony"] += 1
        found[group._listed] = dims
        for _, member in members:
            if isinstance(member, Group):
                visit(member)

    visit(file)
    return found


def _variable_dims(member, dims):
    """The dimension names of a variable: its own name for a scale, the
    last scale attached to each dimension, else the group's dimensions of
    that extent in order."""
    name = member.name.rpartition("/")[2]
    if _is_scale(member):
        return (name,)
    attached = member.dimension_scales if "DIMENSION_LIST" in member.attrs else ()
    if attached and all(attached):
        return tuple(scale[-1].rpartition("/")[2] for scale in attached)
    taken, names = collections.Counter(), []
    for extent in member.shape:
        names.append([dim for dim, size in dims.items() if size == extent][taken[extent]])
        taken[extent] += 1
    return tuple(names)


class QvcoreBackendEntrypoint(BackendEntrypoint):
    """xarray.open_dataset(path, engine="qvcore"): netCDF-4 and HDF5 files
    read lazily by qvcore; group= opens a subgroup, chunks= gives Dask
    arrays; isolated=True lists and reads the file in the reading programs'
    sealed child (see qvcore.open), for files from outside."""

    description = "Open netCDF-4 and HDF5 files with qvcore"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "group", "mask_and_scale",
                               "decode_times", "concat_characters", "decode_coords",
                               "use_cftime", "decode_timedelta", "isolated")

    def guess_can_open(self, filename_or_obj):
        try:
            _, extension = os.path.splitext(os.fspath(filename_or_obj))
        except TypeError:
            return False
        return extension in (".nc", ".nc4", ".h5", ".hdf5", ".he5", ".cdf")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, group=None,
                     mask_and_scale=True, decode_times=True, concat_characters=True,
                     decode_coords=True, use_cftime=None, decode_timedelta=None,
                     isolated=False):
        store = QvcoreStore(os.fspath(filename_or_obj), group, isolated)
        return StoreBackendEntrypoint().open_dataset(
            store, mask_and_scale=mask_and_scale, decode_times=decode_times,
            concat_characters=concat_characters, decode_coords=decode_coords,
            drop_variables=drop_variables, use_cftime=use_cftime,
            decode_timedelta=decode_timedelta)

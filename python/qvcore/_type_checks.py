"""Checks made of a field's stored type before HDF5 converts a value of it:
a damaged file can declare a compound smaller than its members, or an array
smaller than its elements, and HDF5's conversion then reads and writes
outside its buffers (the interpreter falls by a signal). These are the
checks h5py makes as it builds a field's dtype, where it raises. Call while
holding the library's lock."""
from ._handles import owned
from ._library import LIB
from ._memory_limit import check_within_limit
from ._records import H5S_MAX_RANK, hsize_t

H5T_COMPOUND, H5T_ENUM, H5T_VLEN, H5T_ARRAY = 6, 8, 9, 10
H5P_DEFAULT = 0


def _member_end(type_id, index):
    """Where member index of the compound type_id ends, its own type
    checked."""
    with owned(LIB.H5Tget_member_type(type_id, index), LIB.H5Tclose,
               "the type of member %d of its compound type cannot be read" % index) as member:
        check_type(member)
        return LIB.H5Tget_member_offset(type_id, index) + LIB.H5Tget_size(member)


def _array_bytes(type_id, base):
    rank = LIB.H5Tget_array_ndims(type_id)
    dims = (hsize_t * H5S_MAX_RANK)()
    if not 0 < rank <= H5S_MAX_RANK or LIB.H5Tget_array_dims2(type_id, dims) < 0:
        raise ValueError("its array type has no extents that can be read")
    needed = LIB.H5Tget_size(base)
    for extent in dims[:rank]:
        needed *= extent
    return needed


def check_type(type_id):
    """Raises ValueError when the type, or a type within it, declares fewer
    bytes than its parts take (an array: other than its elements take)."""
    kind = LIB.H5Tget_class(type_id)
    size = LIB.H5Tget_size(type_id)
    if kind == H5T_COMPOUND:
        for index in range(max(LIB.H5Tget_nmembers(type_id), 0)):
            end = _member_end(type_id, index)
            if end > size:
                raise ValueError("its compound type declares %d bytes, but member %d ends at "
                                 "byte %d" % (size, index, end))
    elif kind in (H5T_ARRAY, H5T_VLEN, H5T_ENUM):
        with owned(LIB.H5Tget_super(type_id), LIB.H5Tclose,
                   "the base type of its type cannot be read") as base:
            check_type(base)
            if kind == H5T_ARRAY and _array_bytes(type_id, base) != size:
                raise ValueError("its array type declares %d bytes, but its elements take %d"
                                 % (size, _array_bytes(type_id, base)))


def check_attribute(attribute, stored):
    """check_type of the open attribute's stored type, and the bytes its
    value takes whole checked against the memory limit."""
    check_type(stored)
    with owned(LIB.H5Aget_space(attribute), LIB.H5Sclose,
               "the shape of its value cannot be read") as space:
        points = LIB.H5Sget_simple_extent_npoints(space)
        if points < 0:
            raise ValueError("the shape of its value cannot be read")
        check_within_limit(points * LIB.H5Tget_size(stored))


def check_field(handle, full_name, attribute):
    """The checks for reading the field full_name (bytes, its full path) of
    the open file: a dataset's stored type, or an attribute's type and
    size. ValueError with the reason."""
    if attribute:
        owner, _, name = full_name.rpartition(b"/")
        with owned(LIB.H5Aopen_by_name(handle, owner or b"/", name, H5P_DEFAULT, H5P_DEFAULT),
                   LIB.H5Aclose, "the attribute cannot be opened") as opened, \
                owned(LIB.H5Aget_type(opened), LIB.H5Tclose,
                      "the type of its value cannot be read") as stored:
            check_attribute(opened, stored)
        return
    with owned(LIB.H5Dopen2(handle, full_name, H5P_DEFAULT), LIB.H5Dclose,
               "the dataset cannot be opened") as dataset, \
            owned(LIB.H5Dget_type(dataset), LIB.H5Tclose,
                  "the type of its values cannot be read") as stored:
        check_type(stored)

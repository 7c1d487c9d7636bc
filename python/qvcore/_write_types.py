"""HDF5 types for the NumPy dtypes the library writes: integers and floats
of the machine's sizes (either byte order), booleans as the library's
"hbool", byte strings ("S<n>") and structured dtypes of those (arrays of
them and compounds within included)."""
import contextlib
import ctypes

import numpy

from ._library import LIB

H5T_ORDER_LE, H5T_ORDER_BE = 0, 1

# The library's format names for the dtypes it writes, by kind and size.
_FORMATS = {("i", 1): "schar", ("i", 2): "short", ("i", 4): "int", ("i", 8): "llong",
            ("u", 1): "uchar", ("u", 2): "ushort", ("u", 4): "uint", ("u", 8): "ullong",
            ("f", 4): "float", ("f", 8): "double"}


class UnwritableDtype(ValueError):
    """A dtype the library has no type for."""

    def __init__(self, dtype):
        super().__init__("the dtype %s is not one the library writes (integers, floats, booleans, "
                         "byte strings and structured dtypes of them)" % dtype)


def _format_of(dtype):
    if dtype.kind == "b" and LIB.formatElementSize(b"hbool") == dtype.itemsize:
        return "hbool"
    if dtype.kind == "f" and dtype.itemsize == numpy.dtype(numpy.longdouble).itemsize \
            and dtype.itemsize > 8:
        return "ldouble"
    return _FORMATS.get((dtype.kind, dtype.itemsize))


def _ordered(type_id, dtype):
    """type_id in dtype's byte order, where that is not the machine's."""
    if dtype.byteorder not in ("<", ">") or dtype.isnative:
        return type_id
    if LIB.H5Tset_order(type_id, H5T_ORDER_BE if dtype.byteorder == ">" else H5T_ORDER_LE) < 0:
        LIB.H5Tclose(type_id)
        raise UnwritableDtype(dtype)
    return type_id


def _compound(dtype):
    compound = LIB.createCompoundType(dtype.itemsize)
    if compound < 0:
        raise UnwritableDtype(dtype)
    try:
        for name in dtype.names:
            member, offset = dtype.fields[name][:2]
            base, shape = (member.subdtype if member.subdtype else (member, ()))
            with hdf5_type(base) as member_type:
                encoded = name.encode("utf-8", "surrogateescape")
                if shape:
                    extents = (ctypes.c_size_t * len(shape))(*shape)
                    status = LIB.insertArrayMember(compound, encoded, offset, len(shape), extents,
                                                   member_type)
                else:
                    status = LIB.insertMember(compound, encoded, offset, member_type)
            if status < 0:
                raise UnwritableDtype(dtype)
    except BaseException:
        LIB.H5Tclose(compound)
        raise
    return compound


def _new_type(dtype):
    """A new HDF5 type for one element of dtype, the caller's to close."""
    if dtype.names is not None:
        return _compound(dtype)
    if dtype.kind == "S" and dtype.itemsize > 0:
        made = LIB.createStringType(dtype.itemsize)
    else:
        fmt = _format_of(dtype)
        if fmt is None or dtype.subdtype is not None:
            raise UnwritableDtype(dtype)
        made = _ordered(LIB.formatToTypeId(fmt.encode("ascii")), dtype)
    if made < 0:
        raise UnwritableDtype(dtype)
    return made


@contextlib.contextmanager
def hdf5_type(dtype):
    """The HDF5 type of dtype for the length of the block; raises
    UnwritableDtype for a dtype the library does not write. Call while
    holding the library's lock."""
    type_id = _new_type(numpy.dtype(dtype))
    try:
        yield type_id
    finally:
        LIB.H5Tclose(type_id)

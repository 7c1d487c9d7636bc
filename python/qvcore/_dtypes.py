"""NumPy dtypes for the library's format names and compound descriptions."""
import numpy

from ._library import LIB

H5T_ARRAY = 10  # HDF5's class of array types

# The native C types the format names stand for.
_NUMERIC = {"char": "b", "schar": "b", "uchar": "B", "short": "h", "ushort": "H", "int": "i",
            "uint": "I", "long": "l", "ulong": "L", "llong": "q", "ullong": "Q", "float": "f",
            "double": "d", "ldouble": "g", "hsize": "u8", "hssize": "i8", "herr": "i"}


def _hbool():
    return numpy.dtype("u%d" % LIB.formatElementSize(b"hbool"))


def scalar_dtype(fmt, size):
    """The dtype of one element of format fmt ("string" of size bytes), or
    None when fmt has none (a compound)."""
    if fmt == "string":
        return numpy.dtype("S%d" % size)
    if fmt == "hbool":
        return _hbool()
    code = _NUMERIC.get(fmt)
    return numpy.dtype(code) if code is not None else None


def _member_compound(type_id, index):
    """The dtype of member index of the native compound type_id, itself a
    compound (or an array of them): described by the library from HDF5's
    type of the member."""
    member = LIB.H5Tget_member_type(type_id, index)
    if member < 0:
        raise ValueError("the type of member %d cannot be had" % index)
    try:
        base = member
        if LIB.H5Tget_class(member) == H5T_ARRAY:
            base = LIB.H5Tget_super(member)
        try:
            description = LIB.describeCompoundType(base)
            if not description:
                raise ValueError("member %d cannot be described" % index)
            try:
                return compound_dtype(description.contents, base)
            finally:
                LIB.destroyCompoundTypeDescription(description)
        finally:
            if base != member:
                LIB.H5Tclose(base)
    finally:
        LIB.H5Tclose(member)


def compound_dtype(description, type_id):
    """The structured dtype of the native compound type_id, which the library
    described: its members' names, offsets, dtypes and array shapes, and its
    size; a member that is a compound itself gets its own structured dtype.
    Call while holding the library's lock."""
    names, formats, offsets = [], [], []
    for i in range(description.attributeCount):
        member = description.attributes[i].contents
        name = member.attrName.decode("utf-8", "surrogateescape")
        fmt = member.format.decode("ascii", "replace")
        base = _member_compound(type_id, i) if fmt == "compound" else scalar_dtype(fmt, member.size)
        if base is None:
            raise ValueError("member '%s' is a %s, for which there is no dtype" % (name, fmt))
        shape = tuple(member.dims[:member.ndims])
        names.append(name)
        formats.append((base, shape) if shape else base)
        offsets.append(member.offset)
    return numpy.dtype({"names": names, "formats": formats, "offsets": offsets,
                        "itemsize": description.size})

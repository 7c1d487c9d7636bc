"""NumPy dtypes for the library's format names and compound descriptions."""
import numpy

from ._library import LIB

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


def compound_dtype(description):
    """The structured dtype of a native compound: its members' names,
    offsets, dtypes and array shapes, and its size. Raises ValueError for a
    member that is itself a compound (the description does not hold its
    members)."""
    names, formats, offsets = [], [], []
    for i in range(description.attributeCount):
        member = description.attributes[i].contents
        name = member.attrName.decode("utf-8", "surrogateescape")
        fmt = member.format.decode("ascii", "replace")
        base = scalar_dtype(fmt, member.size)
        if base is None:
            raise ValueError("member '%s' is a %s, for which there is no dtype" % (name, fmt))
        shape = tuple(member.dims[:member.ndims])
        names.append(name)
        formats.append((base, shape) if shape else base)
        offsets.append(member.offset)
    return numpy.dtype({"names": names, "formats": formats, "offsets": offsets,
                        "itemsize": description.size})

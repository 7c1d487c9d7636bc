"""One attribute's value read by its full name, without a scan."""
import os

import numpy

from ._arrays import take_array
from ._errors import QvError, library_reason, start_call
from ._library import LIB
from ._stored import ATTRIBUTE_CLASSES, attribute_class, class_name, dimension_scales


DIMENSION_LIST = "DIMENSION_LIST"


def _scale_names(handle, tree, owner):
    """A dataset's DIMENSION_LIST as h5py lays it out (an object array of one
    object array per dimension), with the scales' full names where h5py
    gives references."""
    try:
        scales = dimension_scales(handle(), os.fsencode(owner))
    except ValueError:
        scales = None
    if not scales:
        raise QvError("read attribute", tree.path, owner + "/" + DIMENSION_LIST,
                      "its dimension scales cannot be read")
    values = numpy.empty(len(scales), dtype=object)
    for i, names in enumerate(scales):
        values[i] = numpy.array(names, dtype=object)
    return values


def attribute_value(handle, tree, full):
    """The value of the attribute full (its full name, listed in tree) of
    the file whose handle handle() gives: a NumPy scalar for a scalar
    attribute, an array of its extents otherwise, None for an empty one;
    variable-length strings as str (fixed ones as bytes), as h5py gives them; a
    dataset's DIMENSION_LIST (object references, which the library does not
    read) as the full names of the scales on each dimension. Raises QvError
    when it cannot be read."""
    if tree.nodes[full].dims is None:
        return None
    owner, _, name = full.rpartition("/")
    try:
        kind, variable = attribute_class(handle(), os.fsencode(owner or "/"),
                                         os.fsencode(name))
    except ValueError as error:
        raise QvError("read attribute", tree.path, full, str(error)) from None
    if kind not in ATTRIBUTE_CLASSES:
        if name == DIMENSION_LIST:
            return _scale_names(handle, tree, owner)
        raise QvError("read attribute", tree.path, full, "its value is of HDF5's %s class, "
                      "which qvcore does not read" % class_name(kind))
    node = LIB.createAttributeNode(os.fsencode(full))
    if not node:
        raise QvError("read attribute", tree.path, full, "no memory for its node")
    try:
        start_call()
        if not LIB.fillNodeData(handle(), node):
            raise QvError("read attribute", tree.path, full, library_reason())
        values = take_array(node.contents, tree.path, "read attribute")
    finally:
        LIB.destroyNode(node)
    if variable:
        # Variable-length strings come as text, as h5py gives them.
        texts = numpy.empty(values.shape, dtype=object)
        texts[...] = [text.decode("utf-8", "surrogateescape") for text in values.flat] \
            if values.ndim else values[()].decode("utf-8", "surrogateescape")
        values = texts
    return values[()] if values.ndim == 0 else values

"""One attribute's value read by its full name, without a scan."""
import os

from ._arrays import take_array
from ._errors import QvError, library_reason, start_call
from ._library import LIB


def attribute_value(handle, tree, full):
    """The value of the attribute full (its full name, listed in tree) of
    the file whose handle handle() gives: a NumPy scalar for a scalar
    attribute, an array of its extents otherwise, None for an empty one.
    Raises QvError when it cannot be read."""
    if tree.nodes[full].dims is None:
        return None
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
    return values[()] if values.ndim == 0 else values

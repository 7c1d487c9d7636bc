"""What the scan left out of a list, as a reason for a name not found."""
import ctypes

from ._library import LIB
from ._records import LeftOut, NAME_LENGTH

# The reasons of read.h's QV_LEFT_OUT_... codes.
_WHY = {1: "a node of the same name was listed before it",
        2: "its full name is longer than %d characters" % (NAME_LENGTH - 1),
        3: "its node could not be made for want of memory",
        4: "the list holds no group or dataset it could go under"}


def left_out_holding(nodes, name):
    """Why the scan left out the object called name, or the group or dataset
    above it, or None when it left out neither."""
    objects = ctypes.POINTER(LeftOut)()
    count = LIB.leftOutObjects(nodes, ctypes.byref(objects))
    wanted = name if isinstance(name, bytes) else name.encode("utf-8", "surrogateescape")
    for i in range(max(count, 0)):
        left = objects[i].name
        if wanted == left or wanted.startswith(left + b"/"):
            return "the scan left out '%s': %s" % (left.decode("utf-8", "surrogateescape"),
                                                    _WHY.get(objects[i].reason, "unknown"))
    return None


_SUFFIX = {1: "group", 2: "dataset", 3: "type"}


def spelled_clashes(nodes):
    """(name, kind) of each group, dataset or type whose full name an
    attribute holds too, by the name that asks for it ("/time#dataset")."""
    objects = ctypes.POINTER(LeftOut)()
    count = LIB.leftOutObjects(nodes, ctypes.byref(objects))
    found = []
    for i in range(max(count, 0)):
        left = objects[i]
        if left.reason == 1 and left.kind in _SUFFIX:
            found.append((left.name.decode("utf-8", "surrogateescape") + "#" + _SUFFIX[left.kind],
                          left.kind))
    return found

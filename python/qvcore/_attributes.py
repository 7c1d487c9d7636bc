"""qvcore.attributes: the attributes of one node."""
from ._arrays import take_array
from ._errors import QvError, library_reason, start_call
from ._library import LIB
from ._memory_limit import check_within_limit
from ._lists import decoded_name, encoded_name, find, nodes_of, open_file, scanned
from ._records import ATTRIBUTE_NODE


def _value_bytes(handle, field):
    """The bytes the values of the attribute field (its full name) take in
    memory once read: a value for each element, as its native type holds it
    (for variable-length strings, the pointers alone); None when the
    attribute cannot be opened (its read then says why)."""
    owner, _, name = field.rpartition("/")
    attribute = LIB.H5Aopen_by_name(handle, encoded_name(owner or "/"), encoded_name(name), 0, 0)
    if attribute < 0:
        return None
    stored = space = native = -1
    try:
        stored = LIB.H5Aget_type(attribute)
        space = LIB.H5Aget_space(attribute)
        native = LIB.H5Tget_native_type(stored, 0) if stored >= 0 else -1
        points = LIB.H5Sget_simple_extent_npoints(space) if space >= 0 else -1
        if native < 0 or points < 0:
            return None
        return points * LIB.H5Tget_size(native)
    finally:
        for identifier, close in ((native, LIB.H5Tclose), (stored, LIB.H5Tclose),
                                  (space, LIB.H5Sclose)):
            if identifier >= 0:
                close(identifier)
        LIB.H5Aclose(attribute)


def check_attribute_within_limit(handle, path, field, what):
    """Raises QvError, saying why, when the values of the attribute field
    would pass QV_MEMORY_LIMIT; before anything is allocated for them."""
    start_call()
    nbytes = _value_bytes(handle, field)
    try:
        check_within_limit(nbytes or 0)
    except ValueError as error:
        raise QvError(what, path, field, str(error)) from None


def attributes(path, name):
    """The attributes of the group or dataset called name ("/" for the root
    group) in the HDF5 file at path, as a dict from each attribute's own name
    to its value, as read gives it, in the order the listing gives them.
    Raises QvError when there is no such node or an attribute cannot be
    read."""
    owner = decoded_name(encoded_name(name))
    with scanned(path, owner, "read the attributes of") as nodes:
        listed = nodes_of(nodes)
        if owner != "/":
            find(nodes, path, owner, "read the attributes of")
        prefix = "" if owner == "/" else owner
        held = [node for node in listed if node.kind == ATTRIBUTE_NODE
                and decoded_name(node.name).rpartition("/")[0] == prefix]
        values = {}
        with open_file(nodes, path, owner, "read the attributes of") as handle:
            for node in held:
                full = decoded_name(node.name)
                check_attribute_within_limit(handle, path, full, "read attribute")
                start_call()
                if not LIB.fillNodeData(handle, node):
                    raise QvError("read attribute", path, full, library_reason())
                values[full.rpartition("/")[2]] = take_array(node, path, "read attribute")
        return values

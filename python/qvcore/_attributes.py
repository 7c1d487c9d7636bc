"""qvcore.attributes: the attributes of one node."""
from ._arrays import take_array
from ._errors import QvError, library_reason, start_call
from ._library import LIB
from ._lists import decoded_name, encoded_name, find, nodes_of, open_file, scanned
from ._records import ATTRIBUTE_NODE
from ._type_checks import check_field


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
                try:
                    check_field(handle, node.name, True)
                except ValueError as error:
                    raise QvError("read attribute", path, full, str(error)) from None
                start_call()
                if not LIB.fillNodeData(handle, node):
                    raise QvError("read attribute", path, full, library_reason())
                values[full.rpartition("/")[2]] = take_array(node, path, "read attribute")
        return values

"""qvcore.read: one field of a file as a NumPy array."""
from ._arrays import take_array
from ._errors import QvError, library_reason, start_call
from ._library import LIB
from ._lists import decoded_name, encoded_name, field_node, scanned


def read(path, name, start=None, count=None):
    """The values of the dataset or attribute called name (its full path,
    such as "/data" or "/data/unit") in the HDF5 file at path, as a NumPy
    array of the field's extents: the dtype follows the field's format
    (a structured dtype for compounds, bytes "S<n>" for strings), and a
    scalar gives a 0-d array. The values are converted to the machine's
    native types as the library reads them, chunks decoded on every core,
    straight into the array's memory. Raises QvError when the field cannot
    be read.

    start and count (a slab: first index and extent per dimension) are not
    available yet."""
    if start is not None or count is not None:
        raise NotImplementedError("qvcore.read: slabs (start=, count=) are not available yet; "
                                  "read the whole field and slice it")
    field = decoded_name(encoded_name(name))
    with scanned(path, field, "read") as nodes:
        node = field_node(nodes, path, field, "read")
        start_call()
        if not LIB.markNodeForFetch(nodes, encoded_name(name)) or not LIB.fetchMarkedNodeData(nodes):
            raise QvError("read", path, field, library_reason())
        return take_array(node, path, "read")

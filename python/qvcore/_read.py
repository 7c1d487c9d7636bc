"""qvcore.read: one field of a file, or a slab of it, as a NumPy array."""
from ._arrays import take_array
from ._errors import QvError, library_reason, start_call
from ._library import LIB
from ._lists import decoded_name, encoded_name, field_node, open_file, scanned
from ._memory import available_bytes
from ._slabs import slab_of


def _fetch(nodes, node, path, field):
    start_call()
    if not LIB.markNodeForFetch(nodes, node.name) or not LIB.fetchMarkedNodeData(nodes):
        raise QvError("read", path, field, library_reason())
    return take_array(node, path, "read")


def _slab(nodes, node, path, field, start, count):
    """The slab of the field, read whole and cut out: only while the whole
    field fits the memory the system has available."""
    with open_file(nodes, path, field, "read") as handle:
        start_call()
        if not LIB.describeNodeValue(handle, node):
            raise QvError("read", path, field, library_reason())
    dims = tuple(node.dims[:node.ndims])
    try:
        first, length = slab_of(dims, start, count)
    except ValueError as error:
        raise QvError("read a slab of", path, field, str(error)) from None
    whole = node.elementSize
    for extent in dims:
        whole *= extent
    available = available_bytes()
    if available is not None and whole > available:
        raise QvError("read a slab of", path, field,
                      "a slab is cut out of the whole field, whose %d MiB exceed the %d MiB "
                      "of memory available" % (whole >> 20, available >> 20))
    values = _fetch(nodes, node, path, field)
    return values[tuple(slice(a, a + n) for a, n in zip(first, length))].copy()


def read(path, name, start=None, count=None):
    """The values of the dataset or attribute called name (its full path,
    such as "/data" or "/data/unit") in the HDF5 file at path, as a NumPy
    array of the field's extents: the dtype follows the field's format
    (a structured dtype for compounds, bytes "S<n>" for strings), and a
    scalar gives a 0-d array. The values are converted to the machine's
    native types as the library reads them, chunks decoded on every core,
    straight into the array's memory. Raises QvError when the field cannot
    be read.

    start and count ask for a slab: the first index and the extent in each
    dimension (start defaults to the origin, count to the rest of the
    field), giving an array of the count's shape. For now the whole field is
    read and the slab cut out of it (a copy), so a slab needs the memory of
    the whole field for a moment; QvError says so when that is more than the
    system has available."""
    field = decoded_name(encoded_name(name))
    with scanned(path, field, "read") as nodes:
        node = field_node(nodes, path, field, "read")
        if start is None and count is None:
            return _fetch(nodes, node, path, field)
        return _slab(nodes, node, path, field, start, count)

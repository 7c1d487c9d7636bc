"""qvcore.listing: every node of a file, in the library's order."""
import dataclasses
from typing import Optional, Tuple

from ._errors import start_call
from ._library import LIB
from ._lists import decoded_name, nodes_of, open_file, scanned
from ._records import ATTRIBUTE_NODE, DATASET_NODE, KIND_NAMES


@dataclasses.dataclass(frozen=True)
class Node:
    """One node of a listing: its full name, its kind ("group", "dataset",
    "attribute" or "datatype") and, for datasets and attributes whose values
    the library reads, their format name ("float", "string", "compound" ...)
    and extents (() for a scalar); None where there are none."""
    name: str
    kind: str
    format: Optional[str] = None
    dims: Optional[Tuple[int, ...]] = None


def _described(handle, node):
    name, kind = decoded_name(node.name), KIND_NAMES.get(node.kind, "undefined")
    if node.kind not in (ATTRIBUTE_NODE, DATASET_NODE):
        return Node(name, kind)
    start_call()
    # A dataset is described without its values; an attribute's are small.
    described = (LIB.describeDatasetNode(handle, node) if node.kind == DATASET_NODE
                 else LIB.fillAttributeNode(handle, node))
    if not described:
        return Node(name, kind)
    return Node(name, kind, node.format.decode("ascii", "replace"),
                tuple(node.dims[:node.ndims]))


def listing(path):
    """The nodes of the HDF5 file at path, as qvshow lists them: the root's
    attributes, then depth first each group with its attributes and members,
    each dataset with its attributes, each committed type; no values are
    read. Raises QvError when the file cannot be listed."""
    with scanned(path, None, "list") as nodes:
        with open_file(nodes, path, None, "list") as handle:
            return [_described(handle, node) for node in nodes_of(nodes)]

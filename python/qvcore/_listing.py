"""qvcore.listing: every node of a file, in the library's order, with the
facts of the listing scan."""
import dataclasses
from typing import Optional, Tuple

from ._left_out import spelled_clashes
from ._library import LIB
from ._lists import decoded_name, scanned
from ._records import KIND_NAMES, LAYOUT_NAMES, FactsVisitor


@dataclasses.dataclass(frozen=True)
class Filter:
    """One filter of a dataset's pipeline, in the order it was applied: HDF5's
    id, its registered name (None when unknown) and whether its chunks can be
    decoded on this machine."""
    id: int
    name: Optional[str]
    readable: bool


@dataclasses.dataclass(frozen=True)
class Node:
    """One node of a listing: its full name and its kind ("group",
    "dataset", "attribute" or "datatype"). For datasets and attributes:
    format, the library's format name ("float", "string", "compound" ...;
    None where the values have none, as for enumerations); dims, the extents
    (() for a scalar; None for an empty dataspace); bytes, the values' size
    in native form. For datasets: layout ("contiguous", "chunked",
    "compact", "external" or "virtual"), chunks (the chunk extents, None
    unless chunked), filters (a tuple of Filter) and stored_bytes (HDF5's
    storage size). What a node does not have is None."""
    name: str
    kind: str
    format: Optional[str] = None
    dims: Optional[Tuple[int, ...]] = None
    bytes: Optional[int] = None
    layout: Optional[str] = None
    chunks: Optional[Tuple[int, ...]] = None
    filters: Optional[Tuple[Filter, ...]] = None
    stored_bytes: Optional[int] = None


HSIZE_UNDEF = (1 << 64) - 1


def _node(node, facts):
    name, kind = decoded_name(node.name), KIND_NAMES.get(node.kind, "undefined")
    if not facts.described:
        return Node(name, kind)
    described = {
        "format": facts.format.decode("ascii", "replace") or None,
        "dims": None if facts.empty else tuple(facts.dims[:facts.rank]),
        "bytes": None if facts.empty or facts.bytes == HSIZE_UNDEF else facts.bytes,
    }
    if kind == "dataset":
        described.update(
            layout=LAYOUT_NAMES.get(facts.layout),
            chunks=tuple(facts.chunks[:facts.chunkRank]) if facts.chunkRank else None,
            filters=tuple(Filter(f.id, f.name.decode("ascii", "replace") if f.name else None,
                                 bool(f.readable))
                          for f in facts.filters[:facts.filterCount]),
            stored_bytes=facts.storedBytes)
    return Node(name, kind, **described)


def listing(path, what="list"):
    """The nodes of the HDF5 file at path, as qvshow lists them: the root's
    attributes, then depth first each group with its attributes and members,
    each dataset with its attributes, each committed type; with the facts
    of qvshow -j (no dataset values are read); a group or dataset whose full
    name an attribute holds too comes last, by the name that reads it
    ("/time#dataset"), without facts. Raises QvError when the file
    cannot be listed."""
    nodes = []
    visit = FactsVisitor(lambda node, facts, data: nodes.append(_node(node.contents,
                                                                      facts.contents)))
    with scanned(path, None, what, lambda name: LIB.scanFileWithFacts(name, visit, None)) as listed:
        # A group or dataset whose name an attribute holds too, last, by
        # the name that reads it.
        return nodes + [Node(name, KIND_NAMES[kind]) for name, kind in spelled_clashes(listed)]

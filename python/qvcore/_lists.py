"""A scanned node list for the length of one call, and the nodes in it."""
import contextlib
import os

from ._errors import MissingName, QvError, library_reason, scan_failure, start_call
from ._left_out import left_out_holding
from ._library import LIB, LOCK, quiet
from ._records import ATTRIBUTE_NODE, DATASET_NODE


def encoded_name(name):
    """A node name as the library takes it."""
    return name if isinstance(name, bytes) else name.encode("utf-8", "surrogateescape")


def decoded_name(raw):
    """A node name as the module gives it: text, with any byte that is not
    UTF-8 kept as a surrogate so that the name goes back unchanged."""
    return raw.decode("utf-8", "surrogateescape")


@contextlib.contextmanager
def scanned(path, field, what, scan=None):
    """Holds the library's lock and yields the node list of the file at path,
    made by scan (scanFile when None); releases the list afterwards. Raises
    QvError (naming what failed) when the file cannot be scanned."""
    with LOCK:
        start_call()
        nodes = (scan or LIB.scanFile)(os.fsencode(path))
        if not nodes:
            raise scan_failure(what, path, field)
        try:
            yield nodes
        finally:
            LIB.destroyNodeList(nodes)
            quiet()


def nodes_of(nodes):
    """The nodes of a list, in order."""
    records = nodes.contents
    return [records.nodes[i].contents for i in range(records.nodeCount)]


def find(nodes, path, name, what):
    """The node called name (or that its spelled-out name asks for, when
    the name means two things), or QvError with the library's reason and,
    when the scan left it out, why."""
    start_call()
    found = LIB.findFieldNode(nodes, encoded_name(name))
    if not found:
        reasons = [library_reason(), left_out_holding(nodes, name)]
        raise MissingName(what, path, name, "; ".join(r for r in reasons if r))
    return found.contents


def field_node(nodes, path, field, what):
    """The attribute or dataset node called field, or QvError."""
    node = find(nodes, path, field, what)
    if node.kind not in (ATTRIBUTE_NODE, DATASET_NODE):
        raise QvError(what, path, field, "it is not a dataset or an attribute")
    return node


@contextlib.contextmanager
def open_file(nodes, path, field, what):
    """The file of a scanned list, opened read-only for the length of the
    block (the lock being held)."""
    start_call()
    handle = LIB.openDataFile(nodes.contents.filename, b"r")
    if handle < 0:
        raise QvError(what, path, field, library_reason() or "the file cannot be opened")
    try:
        yield handle
    finally:
        LIB.closeDataFile(handle)

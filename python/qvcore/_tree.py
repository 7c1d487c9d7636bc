"""The listing of one file, kept: made by one scan when the file is opened,
then asked for names, members and attributes without another. The last few
files' listings are kept for the process, keyed by what the system says of
the file (so that a file written again is scanned again), so that objects
sent to another process scan each file once there."""
import collections
import os
import threading

from ._errors import MissingName
from ._listing import listing
from ._stored import LINK_HOPS, soft_link_target

KEPT_LISTINGS = 8
_kept = collections.OrderedDict()
_kept_lock = threading.Lock()


def _parent(name):
    parent = name.rpartition("/")[0]
    return parent or "/"


def joined(base, name):
    """name as a full name: from the root when it starts with "/", else
    below base; empty parts and "." dropped."""
    whole = name if name.startswith("/") else base.rstrip("/") + "/" + name
    parts = [part for part in whole.split("/") if part not in ("", ".")]
    return "/" + "/".join(parts)


class Tree:
    """The nodes of a file's listing by full name, the members of each group
    and the attributes of each object, in listing order; and the types of
    the datasets read so far (by listed name)."""

    def __init__(self, path, nodes, isolated=None):
        """isolated: the listing's facts by name and its soft links (see
        _isolated_objects), for a file read in the sealed child alone."""
        self.path = path
        self.isolated = isolated is not None
        self.facts, self.links = isolated or ({}, {})
        self.types = {}
        self.nodes = {}
        self.members = collections.defaultdict(list)
        self.attributes = collections.defaultdict(list)
        for node in nodes:
            self.nodes.setdefault(node.name, node)
            owner = _parent(node.name)
            if node.kind == "attribute":
                self.attributes[owner].append(node.name)
            else:
                self.members[owner].append(node.name)

    def resolve(self, name, what, opened):
        """The listed name that name (a full name) stands for, following soft
        links as HDF5 does (opened() gives the open file's handle). Raises
        MissingName when there is none."""
        parts = [] if name == "/" or name in self.nodes else name.strip("/").split("/")
        done = name if not parts else "/"
        for part in parts:
            step, hops = joined(done, part), 0
            while step != "/" and step not in self.nodes:
                target = (self.links.get(step) if self.isolated else
                          soft_link_target(opened(), os.fsencode(step)))
                hops += 1
                if target is None or hops > LINK_HOPS:
                    raise MissingName(what, self.path, name, "Could not locate node '%s'" % name)
                step = joined(_parent(step), os.fsdecode(target))
            done = step
        return done


def _identity(path):
    status = os.stat(path)
    return (os.path.realpath(path), status.st_dev, status.st_ino, status.st_size,
            status.st_mtime_ns)


def _scanned(path, what, isolated):
    if not isolated:
        return Tree(os.fsdecode(path), listing(path, what))
    # Imported here: the isolated objects' module imports the slab reads.
    from ._isolated_objects import isolated_listing  # pylint: disable=import-outside-toplevel
    nodes, facts, links = isolated_listing(path, what)
    return Tree(os.fsdecode(path), nodes, (facts, links))


def tree_of(path, what, isolated=False):
    """The Tree of the file at path: kept from before while the file is
    unchanged, else scanned (QvError when it cannot be), in the sealed child
    when isolated."""
    try:
        key = _identity(path) + (bool(isolated),)
    except OSError:
        key = None
    with _kept_lock:
        if key is not None and key in _kept:
            _kept.move_to_end(key)
            return _kept[key]
    tree = _scanned(path, what, isolated)
    if key is not None:
        with _kept_lock:
            _kept[key] = tree
            while len(_kept) > KEPT_LISTINGS:
                _kept.popitem(last=False)
    return tree


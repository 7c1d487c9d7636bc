"""The objects of qvcore.open(path, isolated=True): the file listed by the
scan qvshow -j makes, in the sealed child, and every value read there too
(see _isolated); this process never opens the file. The listing's facts
(types, fill values, dimension scales, soft links) stand in for what the
in-process objects ask HDF5 for."""
import base64

import numpy

from ._dtypes import scalar_dtype
from ._errors import QvError
from ._index import covering, select
from ._isolated import listing_isolated, read_isolated
from ._listing import Filter, Node
from ._stored import H5T_CLASS_NAMES, StoredType

# The listing's class words of the types the module does not read, as the
# in-process refusals name them.
REFUSED_CLASSES = {"reference": H5T_CLASS_NAMES[7], "vlen": H5T_CLASS_NAMES[9],
                   "opaque": H5T_CLASS_NAMES[5], "time": H5T_CLASS_NAMES[2],
                   "array": H5T_CLASS_NAMES[10]}
# Of those, the classes whose attributes the library is not asked to read
# (the others it reads or refuses itself).
UNREAD_ATTRIBUTE_CLASSES = ("vlen", "time", "array")
DIMENSION_LIST = "DIMENSION_LIST"


def _name(listed):
    if "name_bytes" in listed:
        return base64.b64decode(listed["name_bytes"]).decode("utf-8", "surrogateescape")
    return listed["name"]


def _node(listed):
    """The Node of one object of the listing, as qvcore.listing gives it."""
    name, kind = _name(listed), listed["kind"]
    if "shape" not in listed:
        return Node(name, kind)
    dims = None if listed.get("dims") is None else tuple(listed["shape"])
    facts = {"format": listed.get("format"), "dims": dims,
             "bytes": None if dims is None else listed.get("bytes")}
    if kind == "dataset":
        facts.update(layout=listed.get("layout"),
                     chunks=tuple(listed["chunks"]) if listed.get("chunks") else None,
                     filters=tuple(Filter(f["id"], f.get("name"), bool(f["readable"]))
                                   for f in listed.get("filters") or ()),
                     stored_bytes=listed.get("stored_bytes"))
    return Node(name, kind, **facts)


def isolated_listing(path, what):
    """The file's nodes, the listing's facts by name and its soft links
    (name to target), scanned in the sealed child."""
    nodes, facts, links = [], {}, {}
    for listed in listing_isolated(path, what):
        if listed.get("left_out"):
            continue
        name = _name(listed)
        if listed["kind"] == "link":
            if listed.get("link") == "soft":
                links[name] = listed["target"]
            continue
        nodes.append(_node(listed))
        facts[name] = listed
    return nodes, facts, links


def _facts(tree, listed):
    """The listing's facts of an object, those of the name it was listed by
    first where it is listed again by another."""
    facts = tree.facts.get(listed, {})
    return tree.facts.get(facts["alias_of"], facts) if "alias_of" in facts else facts


def _first_values(dataset):
    """A value of the dataset (or none, when it has none), read in the
    sealed child: its dtype is that of every read."""
    shape = dataset.shape
    if shape and all(extent > 0 for extent in shape):
        return read_isolated(dataset.filename, dataset._listed, (0,) * len(shape),
                             (1,) * len(shape), listed="dataset")
    return read_isolated(dataset.filename, dataset._listed, listed="dataset")


def _read_dtype(dataset, stored):
    """The dtype the library reads the dataset's values in: the listing's
    format where it names a scalar one and the field holds no value to read
    (an empty dataspace), else that of a value read in the sealed child."""
    if dataset.shape is None:
        listed = dataset._tree.nodes[dataset._listed]
        dtype = scalar_dtype(listed.format, stored.get("bytes")) if listed.format else None
        if dtype is None:
            raise QvError("read", dataset.filename, dataset.name,
                          "%s has an empty dataspace and holds no value" % dataset.name)
        return dtype
    return _first_values(dataset).dtype


def isolated_type(dataset):
    """The dataset's StoredType, as the in-process objects make it: from the
    listing's type, the dtype of a value read in the sealed child."""
    stored = _facts(dataset._tree, dataset._listed).get("type") or {}
    kind = stored.get("class")
    if kind == "string" and stored.get("variable"):
        return StoredType(None, True)
    if kind in REFUSED_CLASSES:
        raise QvError("read", dataset.filename, dataset.name, "its values are of HDF5's %s "
                      "class, which qvcore does not read" % REFUSED_CLASSES[kind])
    read = _read_dtype(dataset, stored)
    if kind == "enum":
        members = dict(stored.get("members") or {})
        if members == {"FALSE": 0, "TRUE": 1}:
            return StoredType(numpy.dtype(bool), False, read)
        return StoredType(numpy.dtype(read.str, metadata={"enum": members}), False, read)
    if kind == "bitfield":
        return StoredType(numpy.dtype("u%d" % stored["bytes"]), False, read)
    if kind == "float" and stored.get("bytes") == 2:
        return StoredType(numpy.dtype("f2"), False, read)
    return StoredType(read, False)


def _kept(dataset, stored, selection):
    """The values of a selection with no empty range, in the field's
    dimensions, in the dtype the library reads."""
    if not selection.ranges:
        return read_isolated(dataset.filename, dataset._listed, listed="dataset")
    blocks = [covering(positions) for positions in selection.ranges]
    ascending = [(low, extent, abs(step)) for low, extent, step in blocks]
    # Steps are taken in the child (through covering slabs within its
    # budget): only the kept values come through the shared memory.
    steps = tuple(step for _, _, step in ascending)
    values = read_isolated(dataset.filename, dataset._listed,
                           tuple(low for low, _, _ in ascending),
                           tuple(extent for _, extent, _ in ascending),
                           step=None if all(step == 1 for step in steps) else steps,
                           listed="dataset")
    if any(step < 0 for _, _, step in blocks):
        turns = tuple(slice(None, None, -1) if step < 0 else slice(None)
                      for _, _, step in blocks)
        values = numpy.ascontiguousarray(values[turns])
    return values


def isolated_selection(dataset, stored, key):
    """dataset[key], read in the sealed child, as the in-process read gives
    it."""
    selection = select(key, dataset.shape)
    if stored.variable:
        fixed = read_isolated(dataset.filename, dataset._listed, listed="dataset")
        whole = numpy.empty(fixed.shape, dtype=object)
        whole[...] = fixed.tolist() if fixed.ndim else fixed[()]
        return whole[key]
    if any(len(positions) == 0 for positions in selection.ranges):
        values = numpy.empty(tuple(len(p) for p in selection.ranges), dtype=stored.dtype)
    else:
        values = _kept(dataset, stored, selection)
        if stored.read != stored.dtype or stored.dtype.metadata:
            values = values.astype(stored.dtype)
    values = values.reshape(selection.shape)
    return values[()] if selection.scalar else values


def isolated_fill_value(dataset):
    """The fill value the listing gives, as one value of the dataset's
    dtype (0 where it gives none, None for variable-length strings)."""
    stored = dataset._stored()
    if stored.variable:
        return None
    given = _facts(dataset._tree, dataset._listed).get("fill_value")
    value = numpy.zeros((), dtype=stored.dtype)
    if given is not None and not stored.dtype.names:
        value[()] = given
    return value[()]


def isolated_scales(tree, listed):
    """The full names of the scales on each dimension of the dataset listed
    by that name, as the listing gives them; () where none is attached."""
    scales = _facts(tree, listed).get("dimension_scales")
    if not scales or not any(scales):
        return ()
    return tuple(tuple(names or ()) for names in scales)


def isolated_attribute(tree, full):
    """The value of the attribute full, read in the sealed child, as the
    in-process objects give it (see _values.attribute_value)."""
    if tree.nodes[full].dims is None:
        return None
    owner, _, name = full.rpartition("/")
    stored = _facts(tree, full).get("type") or {}
    kind = stored.get("class")
    if kind in UNREAD_ATTRIBUTE_CLASSES and name == DIMENSION_LIST:
        scales = isolated_scales(tree, owner)
        if not scales:
            raise QvError("read attribute", tree.path, full, "its dimension scales cannot be read")
        values = numpy.empty(len(scales), dtype=object)
        for i, names in enumerate(scales):
            values[i] = numpy.array(names, dtype=object)
        return values
    if kind in UNREAD_ATTRIBUTE_CLASSES:
        raise QvError("read attribute", tree.path, full, "its value is of HDF5's %s class, "
                      "which qvcore does not read" % REFUSED_CLASSES[kind])
    values = read_isolated(tree.path, full, what="read attribute", listed="attribute")
    if kind == "string" and stored.get("variable"):
        texts = numpy.empty(values.shape, dtype=object)
        texts[...] = [text.decode("utf-8", "surrogateescape") for text in values.flat] \
            if values.ndim else values[()].decode("utf-8", "surrogateescape")
        values = texts
    return values[()] if values.ndim == 0 else values

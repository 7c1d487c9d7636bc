"""qvcore.listing: the nodes of a file in the library's order, with the
format and extents of each dataset and attribute."""
import h5py

import qvcore

SAMPLE_LISTING = [
    ("/author", "attribute", "string", ()),
    ("/version", "attribute", "int", ()),
    ("/Point", "datatype", None, None),
    ("/chunked", "dataset", "long", (10, 100)),
    ("/colour", "dataset", None, None),  # an enumeration: no format name
    ("/empty", "dataset", "float", (0, 4)),
    ("/grid", "group", None, None),
    ("/grid/spacing", "attribute", "double", (2,)),
    ("/grid/mask", "dataset", "uchar", (2, 3)),
    ("/grid/temperature", "dataset", "float", (3, 4)),
    ("/grid/temperature/units", "attribute", "string", ()),
    ("/grid/temperature/valid", "attribute", "short", (2,)),
    ("/labels", "dataset", "string", (3,)),
    ("/names", "dataset", "string", (3,)),
    ("/nothing", "dataset", None, None),  # an empty dataspace holds no value
    ("/points", "dataset", "compound", (2,)),
    ("/rank4", "dataset", "uint", (2, 3, 4, 5)),
    ("/scalar", "dataset", "double", ()),
]



def test_nodes_in_order_with_kind_format_and_extents(sample, open_objects):
    nodes = qvcore.listing(sample)
    assert [(n.name, n.kind, n.format, n.dims) for n in nodes] == SAMPLE_LISTING
    assert all(isinstance(n, qvcore.Node) for n in nodes)


def test_extents_are_h5pys_shapes(sample, corpus):
    for path in (sample, corpus):
        nodes = qvcore.listing(path)
        with h5py.File(path, "r") as f:
            for node in nodes:
                if node.dims is None:
                    continue
                if node.kind == "dataset":
                    assert node.dims == f[node.name].shape, node.name
                else:
                    owner, _, attribute = node.name.rpartition("/")
                    assert node.dims == f[owner or "/"].attrs[attribute].shape, node.name


def test_a_path_given_as_bytes_or_path_object(sample):
    import pathlib
    by_text = qvcore.listing(sample)
    assert qvcore.listing(sample.encode()) == by_text
    assert qvcore.listing(pathlib.Path(sample)) == by_text


def test_names_that_are_not_utf8_go_back_unchanged(tmp_path):
    import numpy as np
    path = str(tmp_path / "names.h5")
    with h5py.File(path, "w") as f:
        f.create_dataset(b"caf\xe9", data=np.int32(1))
        f.create_dataset("\u00e9t\u00e9", data=np.int32(2)).attrs[b"\xff"] = np.int16(3)
    nodes = qvcore.listing(path)
    assert [n.name for n in nodes] == ["/caf\udce9", "/\u00e9t\u00e9", "/\u00e9t\u00e9/\udcff"]
    assert [qvcore.read(path, n.name)[()] for n in nodes] == [1, 2, 3]
    assert qvcore.read(path, b"/caf\xe9")[()] == 1
    assert list(qvcore.attributes(path, "/\u00e9t\u00e9")) == ["\udcff"]

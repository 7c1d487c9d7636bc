"""qvcore.listing: the nodes of a file in the library's order, with the
format and extents of each dataset and attribute."""
import h5py

import qvcore

SAMPLE_LISTING = [
    ("/author", "attribute", "string", ()),
    ("/version", "attribute", "int", ()),
    ("/Point", "datatype", None, None),
    ("/chunked", "dataset", "long", (10, 100)),
    ("/colour", "dataset", None, (3,)),  # an enumeration: no format name
    ("/empty", "dataset", "float", (0, 4)),
    ("/grid", "group", None, None),
    ("/grid/spacing", "attribute", "double", (2,)),
    ("/grid/mask", "dataset", "uchar", (2, 3)),
    ("/grid/temperature", "dataset", "float", (3, 4)),
    ("/grid/temperature/units", "attribute", "string", ()),
    ("/grid/temperature/valid", "attribute", "short", (2,)),
    ("/labels", "dataset", "string", (3,)),
    ("/names", "dataset", "string", (3,)),
    ("/nothing", "dataset", "float", None),  # an empty dataspace: no extents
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


LAYOUTS = {h5py.h5d.COMPACT: "compact", h5py.h5d.CONTIGUOUS: "contiguous",
           h5py.h5d.CHUNKED: "chunked"}


def test_dataset_facts_are_h5pys(sample, corpus):
    for path in (sample, corpus):
        nodes = [n for n in qvcore.listing(path) if n.kind == "dataset" and n.dims is not None]
        with h5py.File(path, "r") as f:
            for node in nodes:
                dataset = f[node.name]
                plist = dataset.id.get_create_plist()
                assert node.layout == LAYOUTS[plist.get_layout()], node.name
                assert node.chunks == dataset.chunks, node.name
                assert [x.id for x in node.filters] == [
                    plist.get_filter(i)[0] for i in range(plist.get_nfilters())], node.name
                assert all(x.readable for x in node.filters)
                assert node.stored_bytes == dataset.id.get_storage_size(), node.name
                if node.format not in (None, "string", "compound"):
                    assert node.bytes == dataset.size * dataset.dtype.itemsize, node.name
    gzip = next(n for n in qvcore.listing(sample) if n.name == "/chunked")
    assert gzip.filters == (qvcore.Filter(2, "shuffle", True), qvcore.Filter(1, "deflate", True))
    assert gzip.chunks == (3, 30) and gzip.bytes == 8000

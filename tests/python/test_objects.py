"""qvcore.open: groups and datasets as mappings and arrays, indexed as NumPy
indexes (h5py's reading of the whole field as the truth), pickled, and the
errors of NumPy and of the module."""
import errno
import pickle

import h5py
import numpy as np
import pytest

import qvcore
from fields import numeric_datasets

# Keys of NumPy's basic indexing, for any rank: each is tried on every
# field of the corpus that has its rank (None: every rank).
KEYS = [
    ("everything", None, lambda shape: ...),
    ("empty tuple", None, lambda shape: ()),
    ("first row", 1, lambda shape: 0),
    ("last row", 1, lambda shape: -1),
    ("new axis", None, lambda shape: (None, ...)),
    ("steps 1 to 7", None, lambda shape: tuple(slice(None, None, 1 + d % 7)
                                             for d in range(len(shape)))),
    ("steps 7 down", None, lambda shape: tuple(slice(1, None, 7 - d) for d in range(len(shape)))),
    ("negative steps", None, lambda shape: tuple(slice(None, None, -1 - d)
                                               for d in range(len(shape)))),
    ("negative bounds", 1, lambda shape: (slice(-3, -1),)),
    ("both ends", 2, lambda shape: (0, -1)),
    ("ellipsis then end", 2, lambda shape: (..., -1)),
    ("ellipsis between", 3, lambda shape: (1, ..., slice(None, None, 2))),
    ("every integer", None, lambda shape: tuple(-1 for _ in shape)),
    ("every integer then ellipsis", None, lambda shape: tuple(0 for _ in shape) + (...,)),
    ("reaching past the end", 1, lambda shape: slice(2, 1000, 3)),
    ("empty slice", 1, lambda shape: slice(3, 3)),
    ("reversed empty", 1, lambda shape: slice(0, 5, -1)),
]


# The corpus's fields of these types (every layout and rank), and those
# not named by type.
KEY_TYPES = ("lef8_", "bei2_", "leu1_")


def test_indexing_equals_numpy_on_every_layout(corpus, open_objects):
    names = [name for name in numeric_datasets(corpus)
             if "_r" not in name or any(kind in name for kind in KEY_TYPES)]
    with h5py.File(corpus, "r") as theirs:
        truth = {name: theirs[name][()] for name in names}
    f = qvcore.open(corpus)
    for name in names:
        whole = np.asarray(truth[name])
        for what, rank, make in KEYS:
            if rank is not None and whole.ndim < rank:
                continue
            key = make(whole.shape)
            expected = whole[key]
            ours = f[name][key]
            assert type(ours) is type(expected), (name, what)
            assert np.shape(ours) == np.shape(expected), (name, what)
            assert np.asarray(ours).dtype == expected.dtype.newbyteorder("="), (name, what)
            np.testing.assert_array_equal(ours, expected, err_msg="%s %s" % (name, what))


@pytest.mark.parametrize("budget", [64, 4096])
def test_stepped_reads_in_many_covering_slabs(corpus, monkeypatch, budget):
    monkeypatch.setattr(qvcore._slab_reads, "COVERING_BUDGET", budget)
    with h5py.File(corpus, "r") as theirs:
        whole = theirs["/gzip/lef8_r4"][()]
    ours = qvcore.open(corpus)["gzip/lef8_r4"]
    for key in [(slice(None, None, 1), slice(None, None, 2)), np.s_[::-1, ::2, 1::3],
                np.s_[1:, :, ::-2, 3::-1]]:
        np.testing.assert_array_equal(ours[key], whole[key])


def test_a_dataset_tells_its_facts(sample, open_objects):
    f = qvcore.open(sample)
    chunked = f["chunked"]
    with h5py.File(sample, "r") as theirs:
        them = theirs["chunked"]
        assert (chunked.name, chunked.shape, chunked.dtype, chunked.ndim, chunked.size,
                chunked.nbytes, chunked.chunks, chunked.fillvalue, len(chunked)) == (
            them.name, them.shape, them.dtype, them.ndim, them.size, them.nbytes,
            them.chunks, them.fillvalue, len(them))
    assert [(c.id, c.name) for c in chunked.compression] == [(2, "shuffle"), (1, "deflate")]
    assert f["rank4"].chunks is None and f["rank4"].compression == ()
    np.testing.assert_array_equal(np.asarray(f["grid/mask"]), [[1, 0, 1], [0, 1, 1]])
    assert np.asarray(f["scalar"]).shape == () and f["scalar"][()] == 2.75
    assert f["names"].dtype == object and f["names"][::2].tolist() == [b"alpha", b"gamma delta"]
    assert f["points"][1]["id"] == -7 and f["labels"][-1] == b""
    with pytest.raises(TypeError, match="^len\\(\\) of unsized object$"):
        len(f["scalar"])


def test_a_file_is_a_mapping_in_listing_order(sample):
    with qvcore.open(sample) as f:
        listed = [node.name.rpartition("/")[2] for node in qvcore.listing(sample)
                  if node.kind != "attribute" and node.name.count("/") == 1]
        assert list(f) == listed
        assert list(f["grid"]) == ["mask", "temperature"] and len(f["grid"]) == 2
        assert f["grid"]["temperature"] == f["/grid/temperature"]
        assert f["grid"]["temperature"].name == "/grid/temperature"
        assert "grid/mask" in f and "/grid" in f and "nope" not in f and 3 not in f
        assert isinstance(f["grid"], qvcore.Group) and isinstance(f["Point"], qvcore.Datatype)
        assert list(f.attrs) == ["author", "version"]
        assert dict(f["grid/temperature"].attrs)["units"] == b"K"


def test_reads_from_an_open_file_scan_it_no_more(sample, monkeypatch):
    f = qvcore.open(sample)
    monkeypatch.setattr(qvcore._library.LIB, "scanFileWithFacts", None)
    monkeypatch.setattr(qvcore._library.LIB, "scanFile", None)
    assert f["chunked"][2, 3] == 2 * 300 + 9 - 7
    assert f["grid/temperature"].attrs["valid"].tolist() == [-50, 60]


def test_objects_pickle_as_path_and_name(sample):
    import importlib
    f = qvcore.open(sample)
    dumps = [pickle.dumps]
    if importlib.util.find_spec("cloudpickle"):
        import cloudpickle
        dumps.append(cloudpickle.dumps)
    for dump in dumps:
        for thing in (f, f["grid"], f["chunked"], f["grid/temperature"]):
            again = pickle.loads(dump(thing))
            assert type(again) is type(thing) and again.name == thing.name
            assert again.filename == sample
        np.testing.assert_array_equal(pickle.loads(dump(f["chunked"]))[1:3, ::9],
                                      f["chunked"][1:3, ::9])
    assert len(pickle.dumps(f["chunked"])) < 300 + len(sample)


def test_wrong_keys_raise_as_numpy_does(sample):
    chunked = qvcore.open(sample)["chunked"]
    reference = np.zeros(chunked.shape)
    cases = [(0, 0, 0), 10, -11, (1, 100), 1.5, "x", (..., ...), slice(None, None, 1.5),
             slice(0, 2, 0)]
    for key in cases:
        with pytest.raises(Exception) as numpy_raised:
            reference[key]
        with pytest.raises(type(numpy_raised.value)) as ours:
            chunked[key]
        assert str(ours.value) == str(numpy_raised.value), key
    # NumPy's advanced indexing (arrays, lists, booleans) is not taken.
    for key in ([1, 2], np.array([0, 1]), True, (slice(None), [0])):
        with pytest.raises(TypeError, match="^qvcore datasets take NumPy's basic indexing only"):
            chunked[key]


def test_names_the_file_does_not_hold_are_key_errors(sample):
    f = qvcore.open(sample)
    for name, reason in [("missing", "Could not locate node '/missing'"),
                         ("grid/nope", "Could not locate node '/grid/nope'"),
                         ("chunked/x", "Could not locate node '/chunked/x'")]:
        with pytest.raises(KeyError) as raised:
            f[name]
        assert isinstance(raised.value, qvcore.QvError)
        assert str(raised.value) == "qvcore: cannot read '/%s' of '%s': %s" % (name, sample,
                                                                              reason)
    with pytest.raises(KeyError):
        f["grid"].attrs["nope"]
    with pytest.raises(KeyError) as raised:
        f["grid/temperature/units"]
    assert raised.value.reason == ("'/grid/temperature/units' is an attribute, "
                                   "not a group or dataset")


def test_a_file_that_cannot_be_opened_is_an_os_error(tmp_path):
    missing = str(tmp_path / "missing.h5")
    with pytest.raises(OSError) as raised:
        qvcore.open(missing)
    error = raised.value
    assert isinstance(error, qvcore.QvError)
    assert (error.errno, error.filename) == (errno.ENOENT, missing)
    assert str(error) == ("qvcore: cannot open '%s': Failed to open file %s: "
                          "No such file or directory" % (missing, missing))
    assert pickle.loads(pickle.dumps(error)).errno == errno.ENOENT
    text = tmp_path / "text.h5"
    text.write_text("not an HDF5 file\n")
    with pytest.raises(OSError) as raised:
        qvcore.open(str(text))
    assert raised.value.errno is None and raised.value.filename == str(text)


def test_soft_links_resolve_by_name(tmp_path, open_objects):
    path = str(tmp_path / "links.h5")
    values = np.arange(12, dtype="<i4").reshape(3, 4)
    with h5py.File(path, "w") as f:
        f.create_group("g").create_dataset("x", data=values)
        f["g/x"].attrs["unit"] = np.int32(4)
        f["to_x"] = h5py.SoftLink("/g/x")
        f["to_g"] = h5py.SoftLink("/g")
        f["g/relative"] = h5py.SoftLink("x")
        f["chain"] = h5py.SoftLink("/to_x")
        f["dangling"] = h5py.SoftLink("/nowhere")
        f["loop"] = h5py.SoftLink("/loop")
    f = qvcore.open(path)
    for name in ("to_x", "to_g/x", "g/relative", "chain", "/to_g/relative"):
        np.testing.assert_array_equal(f[name][1:, ::2], values[1:, ::2], err_msg=name)
        assert f[name].attrs["unit"] == 4
    # Members are those the listing holds; soft links resolve when named.
    assert isinstance(f["to_g"], qvcore.Group) and list(f["to_g"]) == ["x"]
    assert "relative" in f["to_g"] and "to_x" in f
    for name in ("dangling", "loop", "to_x/y"):
        with pytest.raises(KeyError):
            f[name]


def test_fields_of_high_rank_against_h5py(tmp_path):
    # The facts and the indexing take any rank; the values of more than 4
    # dimensions are read where the library's slab reads take them.
    path = str(tmp_path / "ranks.h5")
    shapes = {"r5": (2, 3, 2, 3, 2), "r8": (2, 1, 3, 1, 2, 2, 1, 3)}
    with h5py.File(path, "w") as f:
        for name, shape in shapes.items():
            f.create_dataset(name, data=np.arange(np.prod(shape), dtype="<f8").reshape(shape),
                             chunks=tuple(max(1, n // 2) for n in shape), compression="gzip")
    f = qvcore.open(path)
    with h5py.File(path, "r") as theirs:
        for name, shape in shapes.items():
            assert f[name].shape == shape and f[name].ndim == len(shape)
            assert f[name].dtype == np.dtype("<f8")
            if not _reads_rank(f[name]):
                pytest.skip("the library's slab reads take 4 dimensions at most here")
            np.testing.assert_array_equal(f[name][...], theirs[name][()])
            np.testing.assert_array_equal(f[name][1, ..., ::2], theirs[name][()][1, ..., ::2])


def _reads_rank(dataset):
    try:
        dataset[(0,) * dataset.ndim]
    except qvcore.QvError:
        return False
    return True


def test_types_h5py_reads_read_the_same(tmp_path, open_objects):
    path = str(tmp_path / "types.h5")
    write_types(path)
    f = qvcore.open(path)
    with h5py.File(path, "r") as theirs:
        for name in theirs:
            if name in REFUSED:
                continue
            ours, truth = f[name][...], theirs[name][()]
            assert ours.dtype == truth.dtype.newbyteorder("="), name
            assert ours.dtype.metadata == truth.dtype.metadata, name
            np.testing.assert_array_equal(ours, truth, err_msg=name)
            np.testing.assert_array_equal(f[name][::-2], truth[::-2], err_msg=name)
    assert f["colour"].enum_members == {"red": 0, "green": 1, "blue": 2}
    assert f["half"].enum_members is None


REFUSED = {"references": "reference", "sequences": "variable-length sequence",
           "opaque": "opaque", "triples": "array"}


def write_types(path):
    with h5py.File(path, "w") as f:
        f["half"] = (np.arange(6, dtype="<f2") / 3).reshape(2, 3)
        f["half_be"] = np.arange(5, dtype=">f2") - 2.5
        f.create_dataset("colour", data=np.array([0, 1, 2, 1], dtype="i2"),
                         dtype=h5py.enum_dtype({"red": 0, "green": 1, "blue": 2}, basetype="i2"))
        f.create_dataset("colour_be", data=np.array([0, 1, -2], dtype=">i4"),
                         dtype=h5py.enum_dtype({"a": 0, "b": 1, "c": -2}, basetype=">i4"))
        f["flags"] = np.array([True, False, True])
        space = h5py.h5s.create_simple((4,))
        for name, stored, memory, kind in [(b"bits16", h5py.h5t.STD_B16LE, h5py.h5t.STD_B16LE,
                                            "<u2"),
                                           (b"bits32_be", h5py.h5t.STD_B32BE,
                                            h5py.h5t.STD_B32LE, "<u4")]:
            dataset = h5py.h5d.create(f.id, name, stored.copy(), space)
            dataset.write(h5py.h5s.ALL, h5py.h5s.ALL, np.array([1, 2, 0x8000, 0xffff], dtype=kind),
                          mtype=memory)
        f["references"] = np.array([f["half"].ref], dtype=h5py.ref_dtype)
        sequences = f.create_dataset("sequences", (2,), dtype=h5py.vlen_dtype("i4"))
        sequences[0], sequences[1] = [1, 2], [3]
        f["opaque"] = np.void(b"\x01\x02")
        f.create_dataset("triples", (2,), dtype=np.dtype(("<i4", (3,))))


def test_types_without_a_reading_are_refused_by_name(tmp_path, capfd):
    path = str(tmp_path / "types.h5")
    write_types(path)
    f = qvcore.open(path)
    for name, kind in REFUSED.items():
        with pytest.raises(qvcore.QvError) as raised:
            f[name][...]
        assert str(raised.value) == ("qvcore: cannot read '/%s' of '%s': its values are of "
                                     "HDF5's %s class, which qvcore does not read"
                                     % (name, path, kind))
    assert capfd.readouterr() == ("", "")


def test_an_empty_dataspace_holds_no_value(sample):
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.open(sample)["nothing"][()]
    assert raised.value.reason == "/nothing has an empty dataspace and holds no value"


def test_nothing_is_printed(sample, capfd):
    f = qvcore.open(sample)
    for name in f:
        member = f[name]
        for key in list(member.attrs):
            try:
                member.attrs[key]
            except qvcore.QvError:
                pass
        if isinstance(member, qvcore.Dataset):
            try:
                member[...]
            except qvcore.QvError:
                pass
    assert capfd.readouterr() == ("", "")


def _h5py_names(theirs, value):
    """h5py's DIMENSION_LIST with each reference as its object's name."""
    return [[theirs[ref].name for ref in refs] for refs in value]


def test_attrs_equal_h5py_and_print_nothing(sample, tmp_path, capfd):
    path = str(tmp_path / "scales.h5")
    with h5py.File(path, "w") as f:
        f["x"] = np.arange(4.0)
        f["x"].make_scale("x")
        t = f.create_dataset("t", data=np.arange(8.0).reshape(2, 4))
        t.dims[1].attach_scale(f["x"])
        t.attrs["units"] = "K"
        t.attrs["none"] = h5py.Empty("f4")
        f.attrs["levels"] = np.array([1, 2, 3], dtype=">i2")
    for source in (sample, path):
        f = qvcore.open(source)
        with h5py.File(source, "r") as theirs:
            objects = ["/"]
            theirs.visit(lambda name: objects.append("/" + name))
            for name in objects:
                if isinstance(theirs[name], h5py.Datatype):
                    continue
                ours = f[name].attrs
                assert sorted(ours) == sorted(theirs[name].attrs), name
                for key, value in theirs[name].attrs.items():
                    if key == "REFERENCE_LIST":
                        with pytest.raises(qvcore.QvError):
                            ours[key]
                    elif key == "DIMENSION_LIST":
                        assert [list(names) for names in ours[key]] == _h5py_names(theirs, value)
                    elif isinstance(value, h5py.Empty):
                        assert ours[key] is None
                    elif isinstance(value, str):
                        assert ours[key] == value, (name, key)
                    else:
                        assert np.asarray(ours[key]).dtype == np.asarray(value).dtype \
                            .newbyteorder("="), (name, key)
                        np.testing.assert_array_equal(ours[key], value)
    assert capfd.readouterr() == ("", "")


def write_unknown_filter(path):
    """A chunk of /odd written past the pipeline, for a filter no one
    registers (a function of its own, so that h5py's handles end with it)."""
    with h5py.File(path, "w") as f:
        layout = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        layout.set_chunk((4, 4))
        layout.set_filter(33000, h5py.h5z.FLAG_OPTIONAL, ())
        space = h5py.h5s.create_simple((4, 4))
        odd = h5py.h5d.create(f.id, b"odd", h5py.h5t.NATIVE_FLOAT, space, dcpl=layout)
        odd.write_direct_chunk((0, 0), np.ones((4, 4), "f4").tobytes(), filter_mask=0)


def test_an_undecodable_filter_is_named(tmp_path):
    path = str(tmp_path / "unknown_filter.h5")
    write_unknown_filter(path)
    reason = ("Failed to read dataset; '/odd' is compressed with filter 33000, which cannot be "
              "decoded here")
    for read in (lambda: qvcore.open(path)["odd"][:2], lambda: qvcore.read(path, "/odd")):
        with pytest.raises(qvcore.QvError) as raised:
            read()
        assert raised.value.reason == reason

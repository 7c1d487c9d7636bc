"""qvcore.read: fields of every kind as NumPy arrays, value for value what
h5py reads."""
import os
import subprocess
import sys

import numpy as np
import pytest

import h5py
import qvcore
from fields import numeric_datasets

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))




def h5py_value(path, name):
    with h5py.File(path, "r") as f:
        return f[name][()]


def assert_same_numbers(ours, theirs):
    theirs = np.asarray(theirs)
    assert ours.dtype == theirs.dtype.newbyteorder("=")
    assert ours.dtype.isnative
    assert ours.shape == theirs.shape
    np.testing.assert_array_equal(ours, theirs)


NUMERIC = ["/chunked", "/empty", "/grid/mask", "/grid/temperature", "/rank4", "/scalar"]


@pytest.mark.parametrize("name", NUMERIC)
def test_numeric_fields_are_h5pys(sample, name, open_objects):
    assert_same_numbers(qvcore.read(sample, name), h5py_value(sample, name))


def test_every_numeric_dataset_of_the_corpus(corpus, open_objects):
    names = numeric_datasets(corpus)
    assert len(names) > 150
    for name in names:
        ours = qvcore.read(corpus, name)
        assert_same_numbers(ours, h5py_value(corpus, name))


def test_enumerations_are_their_integers_and_booleans_bytes(tmp_path, open_objects):
    path = str(tmp_path / "enums.h5")
    with h5py.File(path, "w") as f:
        f.create_dataset("colour", data=np.array([0, 1, 2, 1], dtype="<i2"),
                         dtype=h5py.enum_dtype({"red": 0, "green": 1, "blue": 2}, basetype="<i2"))
        f.create_dataset("colour_be", data=np.array([[0, 1, -2]], dtype=">i4"), chunks=(1, 2),
                         dtype=h5py.enum_dtype({"a": 0, "b": 1, "c": -2}, basetype=">i4"))
        f["flags"] = np.array([True, False, True])
        f.attrs["flag"] = np.bool_(True)
    for name in ("/colour", "/colour_be"):
        theirs = h5py_value(path, name)
        assert_same_numbers(qvcore.read(path, name), theirs.astype(theirs.dtype.str))
    np.testing.assert_array_equal(qvcore.read(path, "/colour_be", (0, 1), (1, 2)), [[1, -2]])
    # Booleans are HDF5's boolean type, its bytes 0 and 1.
    flags = qvcore.read(path, "/flags")
    assert flags.dtype.kind in "iu" and flags.itemsize == 1
    assert flags.tolist() == [1, 0, 1]
    assert qvcore.read(path, "/flag")[()] == 1


def test_a_scalar_is_a_0d_array(sample):
    value = qvcore.read(sample, "/scalar")
    assert value.shape == () and value.ndim == 0 and value[()] == 2.75


def test_arrays_are_writable_and_own_their_memory(sample):
    value = qvcore.read(sample, "/grid/temperature")
    assert value.flags.writeable and value.flags.c_contiguous
    value[0, 0] = 99
    assert qvcore.read(sample, "/grid/temperature")[0, 0] == -3.5


def test_fixed_strings_are_bytes(sample):
    labels = qvcore.read(sample, "/labels")
    assert labels.dtype == np.dtype("S5")
    assert labels.tolist() == [b"one", b"three", b""]
    np.testing.assert_array_equal(labels, h5py_value(sample, "/labels"))


def test_variable_strings_are_bytes_as_long_as_the_longest(sample):
    names = qvcore.read(sample, "/names")
    assert names.dtype == np.dtype("S12")  # "gamma delta" and its terminator
    assert names.tolist() == [s.encode() if isinstance(s, str) else s
                              for s in h5py_value(sample, "/names").tolist()]


def test_compounds_are_structured_arrays(sample):
    points = qvcore.read(sample, "/points")
    theirs = h5py_value(sample, "/points")
    assert points.dtype.names == ("id", "pos", "tag", "w")
    assert points.dtype["pos"] == np.dtype(("<f8", (3,)))
    assert points.dtype["tag"] == np.dtype("S4")
    assert points.dtype["w"] == np.dtype("=f4")
    assert points.shape == (2,)
    for field in points.dtype.names:
        np.testing.assert_array_equal(points[field], theirs[field])


def test_attributes_read_by_their_full_names(sample):
    assert qvcore.read(sample, "/grid/temperature/units")[()] == b"K"
    assert_same_numbers(qvcore.read(sample, "/grid/temperature/valid"),
                        np.array([-50, 60], dtype=">i2"))
    assert qvcore.read(sample, "/version")[()] == 3


def test_the_array_outlives_everything_else(sample):
    import gc
    arrays = [qvcore.read(sample, "/chunked") for _ in range(3)]
    view = arrays[0][2:4]
    del arrays
    gc.collect()
    np.testing.assert_array_equal(view, h5py_value(sample, "/chunked")[2:4])


def test_compounds_inside_compounds(tmp_path, open_objects):
    inner = np.dtype([("a", "<i2"), ("b", ">f8")])
    outer = np.dtype([("x", "u1"), ("in", inner), ("many", inner, (2,)), ("s", "S3")])
    values = np.zeros(3, outer)
    values["x"] = [1, 2, 3]
    values["in"]["a"], values["in"]["b"] = [4, 5, 6], [0.5, 1.5, 2.5]
    values["many"]["a"] = [[1, 2], [3, 4], [5, 6]]
    values["many"]["b"] = [[-1, -2], [-3, -4], [-5, -6]]
    values["s"] = [b"ab", b"c", b"def"]
    path = str(tmp_path / "nested.h5")
    with h5py.File(path, "w") as f:
        f["nested"] = values
    ours = qvcore.read(path, "/nested")
    assert ours.dtype.names == ("x", "in", "many", "s")
    assert ours.dtype["in"].names == ("a", "b")
    assert ours.dtype["many"].shape == (2,) and ours.dtype["many"].base.names == ("a", "b")
    theirs = h5py_value(path, "/nested")
    for field in ("x", "s"):
        np.testing.assert_array_equal(ours[field], theirs[field])
    for field in ("in", "many"):
        for member in ("a", "b"):
            np.testing.assert_array_equal(ours[field][member], theirs[field][member])


@pytest.fixture
def clash(tmp_path):
    """A root attribute and a dataset both called /time (as netCDF files hold
    ACDD's global attributes beside variables), and a group's attribute and
    member group both called /g/x."""
    path = str(tmp_path / "clash.h5")
    with h5py.File(path, "w") as f:
        f.attrs["time"] = b"global att named like a variable"
        f.create_dataset("time", data=np.arange(5.0)).attrs["units"] = b"days"
        g = f.create_group("g")
        g.attrs["x"] = np.int32(7)
        g.create_group("x")
    return path


def test_a_name_that_means_two_things_is_refused(clash, open_objects):
    cases = [("/time", "'/time' is both an attribute of '/' and a dataset; '/time#dataset' "
                       "names the dataset and '/#time' the attribute"),
             ("/g/x", "'/g/x' is both an attribute of '/g' and a group; '/g/x#group' names "
                      "the group and '/g#x' the attribute")]
    for name, why in cases:
        with pytest.raises(qvcore.QvError) as raised:
            qvcore.read(clash, name)
        assert str(raised.value) == ("qvcore: cannot read '%s' of '%s': %s; the scan left out "
                                     "'%s': a node of the same name was listed before it"
                                     % (name, clash, why, name))


def test_each_half_of_such_a_name_is_read_by_its_spelling(clash, open_objects):
    with h5py.File(clash, "r") as f:
        variable, units = f["time"][()], f["time"].attrs["units"]
        attribute, group_attribute = f.attrs["time"], f["g"].attrs["x"]
    assert_same_numbers(qvcore.read(clash, "/time#dataset"), variable)
    assert qvcore.read(clash, "/time#dataset", start=[1], count=[2]).tolist() == [1.0, 2.0]
    assert qvcore.read(clash, "/#time")[()] == attribute.encode()
    assert qvcore.read(clash, "/time/units")[()] == units.encode()
    assert_same_numbers(qvcore.read(clash, "/g#x"), group_attribute)
    with pytest.raises(qvcore.QvError, match="it is not a dataset or an attribute"):
        qvcore.read(clash, "/g/x#group")


def test_the_listing_names_such_an_object_by_its_spelling(clash):
    listed = [(node.name, node.kind) for node in qvcore.listing(clash)]
    assert listed == [("/time", "attribute"), ("/g", "group"), ("/g/x", "attribute"),
                      ("/g/x#group", "group"), ("/time#dataset", "dataset")]


SZIP_TYPES = ["i1", "u1", "<i2", "<u2", "<i4", "<u4", "<f4", "<i8", "<f8"]
SZIP_SHAPES = [(100,), (4099,), (1000,), (37, 53), (64, 64)]


def test_szip_fields_are_h5pys(tmp_path, open_objects):
    """Every pixel size, both codings, 8 to 32 pixels a block, scanlines
    padded to whole blocks, a partial last scanline, and whole ones."""
    path = str(tmp_path / "szip.h5")
    names = []
    with h5py.File(path, "w") as f:
        for dtype in SZIP_TYPES:
            for shape in SZIP_SHAPES:
                for coding, block in (("nn", 8), ("ec", 16), ("nn", 32)):
                    name = "/%s_%s_%s%d" % (dtype.strip("<"), "x".join(map(str, shape)),
                                            coding, block)
                    values = (np.arange(int(np.prod(shape))) % 997).reshape(shape)
                    f.create_dataset(name, data=values.astype(dtype), chunks=shape,
                                     compression="szip", compression_opts=(coding, block))
                    names.append(name)
    for name in names:
        assert_same_numbers(qvcore.read(path, name), h5py_value(path, name))
    assert open_objects.same()


def test_values_past_the_end_of_allocation_are_not_read(tmp_path, open_objects):
    """h5py refuses each dataset of make_short_allocation.py, and so does
    qvcore.read."""
    script = os.path.join(os.path.dirname(__file__), "..", "pair", "make_short_allocation.py")
    subprocess.run([sys.executable, script, str(tmp_path)], check=True)
    for name in ("contiguous", "chunked", "gzip", "large"):
        path = str(tmp_path / (name + ".h5"))
        assert (tmp_path / (name + ".err")).exists()
        with pytest.raises(qvcore.QvError) as raised:
            qvcore.read(path, "/d")
        assert (raised.value.path, raised.value.field) == (path, "/d")
    whole = str(tmp_path / "whole.h5")
    assert_same_numbers(qvcore.read(whole, "/d"), h5py_value(whole, "/d"))
    assert open_objects.same()


def test_a_read_past_the_memory_limit_is_refused_before_allocating(tmp_path, monkeypatch):
    # 3000 x 1000 doubles (24 MB) declared, none written: a tiny file.
    path = str(tmp_path / "declared.h5")
    with h5py.File(path, "w") as f:
        f.create_dataset("big", shape=(3000, 1000), dtype="f8", chunks=(100, 1000))
    monkeypatch.setenv("QV_MEMORY_LIMIT", "16")
    with pytest.raises(qvcore.QvError) as refused:
        qvcore.read(path, "/big")
    assert str(refused.value) == (
        "qvcore: cannot read '/big' of '%s': its values take 24000000 bytes, more than the "
        "memory limit of 16 MiB; QV_MEMORY_LIMIT=MiB sets another (0: none)" % path)
    # A slab within it, or no limit.
    assert qvcore.read(path, "/big", count=(10, 1000)).shape == (10, 1000)
    monkeypatch.setenv("QV_MEMORY_LIMIT", "0")
    assert qvcore.read(path, "/big").shape == (3000, 1000)
    for wrong in ("15", "abc", "17592186044416", "-1"):
        monkeypatch.setenv("QV_MEMORY_LIMIT", wrong)
        with pytest.raises(qvcore.QvError) as setting:
            qvcore.read(path, "/big")
        assert str(setting.value) == (
            "qvcore: cannot read '/big' of '%s': QV_MEMORY_LIMIT takes a whole number of MiB "
            "from 16 to 17592186044415, or 0 for no limit" % path)


def test_an_attribute_past_the_memory_limit_is_refused_before_allocating(tmp_path, monkeypatch):
    # 2200 x 1000 doubles (17.6 MB) in one attribute, kept densely.
    path = str(tmp_path / "attribute.h5")
    values = np.arange(2200 * 1000, dtype="f8").reshape(2200, 1000)
    with h5py.File(path, "w", libver="latest") as f:
        f.create_dataset("d", data=np.arange(4))
        f["d"].attrs["big"] = values
    monkeypatch.setenv("QV_MEMORY_LIMIT", "16")
    reason = ("its values take 17600000 bytes, more than the memory limit of 16 MiB; "
              "QV_MEMORY_LIMIT=MiB sets another (0: none)")
    with pytest.raises(qvcore.QvError) as refused:
        qvcore.read(path, "/d/big")
    assert str(refused.value) == "qvcore: cannot read '/d/big' of '%s': %s" % (path, reason)
    with pytest.raises(qvcore.QvError) as refused:
        qvcore.attributes(path, "/d")
    assert str(refused.value) == "qvcore: cannot read attribute '/d/big' of '%s': %s" % (
        path, reason)
    monkeypatch.setenv("QV_MEMORY_LIMIT", "0")
    assert np.array_equal(qvcore.read(path, "/d/big"), values)
    assert np.array_equal(qvcore.attributes(path, "/d")["big"], values)


def test_variable_strings_past_the_memory_limit_are_refused_before_hdf5_reads_them(
        tmp_path, monkeypatch):
    # 10,000 strings that all name one 1 MiB heap object: a 1.4 MB file
    # whose strings take 10 GiB.
    made = subprocess.run([sys.executable, os.path.join(TESTS, "sandbox", "make_memory_bombs.py"),
                           str(tmp_path)], capture_output=True)
    assert made.returncode == 0, made.stderr
    path = str(tmp_path / "shared.h5")
    monkeypatch.setenv("QV_MEMORY_LIMIT", "256")
    with pytest.raises(qvcore.QvError) as refused:
        qvcore.read(path, "/big")
    assert str(refused.value) == (
        "qvcore: cannot read '/big' of '%s': its values take %d bytes, more than the memory "
        "limit of 256 MiB; QV_MEMORY_LIMIT=MiB sets another (0: none)"
        % (path, 10000 * ((1 << 20) + 1)))

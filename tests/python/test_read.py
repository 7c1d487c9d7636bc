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

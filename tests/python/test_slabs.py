"""qvcore.read with start and count: slabs against h5py's slicing, and the
slabs refused, word for word."""
import pathlib
import sys

import numpy as np
import pytest

import h5py
import qvcore
from fields import numeric_datasets

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "fixtures"))
import make_userblock_fields  # noqa: E402




def h5py_slab(path, name, start, count):
    with h5py.File(path, "r") as f:
        return f[name][tuple(slice(a, a + n) for a, n in zip(start, count))]


# The package's own budget of stored chunks, and one of 1 KiB, under which
# a slab's chunks are read in many batches.
@pytest.mark.parametrize("budget", [None, 1024])
def test_random_slabs_whole_fields_and_single_elements(corpus, open_objects, budget, monkeypatch):
    if budget is not None:
        monkeypatch.setattr(qvcore._read, "STORED_BUDGET", budget)
    rng = np.random.default_rng(7)
    with h5py.File(corpus, "r") as f:
        shapes = {name: f[name].shape for name in numeric_datasets(corpus)}
    for name, shape in shapes.items():
        if not shape:
            continue
        start = tuple(int(rng.integers(0, n)) for n in shape)
        count = tuple(int(rng.integers(1, n - a + 1)) for a, n in zip(start, shape))
        slabs = [(start, count), ((0,) * len(shape), shape), (start, (1,) * len(shape))]
        for first, length in slabs:
            ours = qvcore.read(corpus, name, start=first, count=length)
            theirs = h5py_slab(corpus, name, first, length)
            assert ours.shape == tuple(length), name
            assert ours.dtype == theirs.dtype.newbyteorder("=")
            np.testing.assert_array_equal(ours, theirs)


def test_fields_after_a_user_block_read_as_h5py_reads_them(tmp_path, open_objects, monkeypatch):
    """Chunked with each native filter and contiguous, after user blocks of
    512 B to 64 KiB: whole and as slabs, in one batch of stored chunks and
    in many."""
    names = make_userblock_fields.write_files(str(tmp_path))
    for budget in (None, 1024):
        if budget is not None:
            monkeypatch.setattr(qvcore._read, "STORED_BUDGET", budget)
        for name in names:
            path = str(tmp_path / name)
            for field in make_userblock_fields.fields():
                for start, count in make_userblock_fields.SLABS:
                    ours = qvcore.read(path, "/" + field, start=start, count=count)
                    theirs = h5py_slab(path, field, start, count)
                    np.testing.assert_array_equal(ours, theirs, err_msg="%s %s" % (name, field))
                whole = h5py_slab(path, field, (0, 0), make_userblock_fields.SHAPE)
                np.testing.assert_array_equal(qvcore.read(path, "/" + field), whole)


def test_slabs_across_chunks_larger_than_the_budget_allows(tmp_path, open_objects, monkeypatch):
    """Chunks of 600 KiB under a budget of 64 KiB: slabs that pass chunk
    borders along both dimensions, or lie in one chunk, read as h5py reads
    them (each chunk inflated in windows, its part put in place)."""
    path = str(tmp_path / "grid.h5")
    values = np.random.default_rng(3).normal(0, 1, (1000, 1024)).round(2).astype("<f4")
    with h5py.File(path, "w") as f:
        f.create_dataset("grid", data=values, chunks=(384, 400), compression="gzip")
    monkeypatch.setenv("QV_MEMORY_BUDGET", "64K")
    slabs = [((300, 350), (200, 500)), ((0, 399), (1000, 2)), ((767, 799), (233, 225)),
             ((0, 0), (1000, 1024)), ((10, 20), (5, 30))]
    for start, count in slabs:
        ours = qvcore.read(path, "/grid", start=start, count=count)
        np.testing.assert_array_equal(ours, h5py_slab(path, "grid", start, count))
    dataset = qvcore.open(path)["grid"]
    for key in (np.s_[::3, 5::7], np.s_[383:385, ::-1], np.s_[-1, 390:410]):
        np.testing.assert_array_equal(dataset[key], values[key])


def test_start_or_count_alone(sample):
    whole = qvcore.read(sample, "/chunked")
    np.testing.assert_array_equal(qvcore.read(sample, "/chunked", start=(8, 95)), whole[8:, 95:])
    np.testing.assert_array_equal(qvcore.read(sample, "/chunked", count=(2, 3)), whole[:2, :3])


def test_slabs_of_compounds_strings_attributes_and_scalars(sample):
    points = qvcore.read(sample, "/points", start=(1,), count=(1,))
    assert points.shape == (1,) and points["id"][0] == -7
    assert qvcore.read(sample, "/labels", start=(1,)).tolist() == [b"three", b""]
    valid = qvcore.read(sample, "/grid/temperature/valid", start=(1,), count=(1,))
    assert valid.tolist() == [60]
    assert qvcore.read(sample, "/scalar", start=(), count=())[()] == 2.75


def test_the_slab_owns_its_memory(sample):
    slab = qvcore.read(sample, "/chunked", start=(2, 10), count=(3, 4))
    assert slab.base is None and slab.flags.c_contiguous


def test_slabs_refused(sample, open_objects):
    cases = [
        (dict(start=(0,)), "start has 1 entries for a field of rank 2"),
        (dict(count=(1, 1, 1)), "count has 3 entries for a field of rank 2"),
        (dict(start=(-1, 0)), "start[0] is -1, below 0"),
        (dict(count=(1, 0)), "count[1] is 0, below 1"),
        (dict(start=(9, 0), count=(2, 1)), "start[0] + count[0] is 11, past the extent 10"),
        (dict(start=(0, 100)), "count[1] is 0, below 1"),
        (dict(start=(0.5, 0)), "start[0] is 0.5, not a whole number"),
        (dict(start=(0, 0), count=("2", 1)), "count[0] is '2', not a whole number"),
    ]
    for arguments, reason in cases:
        with pytest.raises(qvcore.QvError) as raised:
            qvcore.read(sample, "/chunked", **arguments)
        assert str(raised.value) == ("qvcore: cannot read a slab of '/chunked' of '%s': %s"
                                     % (sample, reason))
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.read(sample, "/grid", start=(0,))
    assert raised.value.reason == "it is not a dataset or an attribute"


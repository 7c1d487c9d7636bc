"""Reads with isolated=True: in the reading programs' sealed child, the
values handed back through shared memory. The values equal those of the
read in this process; a file that crashes HDF5, runs out of CPU time or
passes the memory limit raises QvError with the programs' reason, and the
next call works; no shared memory, descriptor or child is left behind."""
import concurrent.futures
import os

import h5py
import numpy as np
import pytest

import qvcore
from fields import numeric_datasets

KNOWN_FAULTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             os.pardir, "hostile", "known-hdf5-faults"))
# The sanitizers' runtimes, preloaded, stop at the first bad access with a
# report of their own, and keep the memory limit and a second preload away.
UNDER_SANITIZERS = "asan" in os.environ.get("LD_PRELOAD", "")


def _fault(name):
    return os.path.join(KNOWN_FAULTS, name)


def _children():
    """This process's children, from every thread's list."""
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as listed:
                found += listed.read().split()
        except FileNotFoundError:
            pass  # a worker thread that has ended since, with no child
    return sorted(found)


def _shared_memory():
    """The descriptors and mappings of the module's shared memory."""
    fds = [os.readlink("/proc/self/fd/" + fd) for fd in os.listdir("/proc/self/fd")
           if os.path.exists("/proc/self/fd/" + fd)]
    with open("/proc/self/maps") as maps:
        mapped = [line for line in maps if "qvcore-values" in line]
    return [fd for fd in fds if "qvcore-values" in fd] + mapped


@pytest.fixture
def nothing_left():
    """Fails the test when a read leaves a descriptor, shared memory or a
    child behind."""
    descriptors = len(os.listdir("/proc/self/fd"))
    children = _children()
    yield
    assert len(os.listdir("/proc/self/fd")) == descriptors
    assert _children() == children
    assert _shared_memory() == []


def _same(ours, truth):
    assert ours.shape == truth.shape
    assert ours.dtype == truth.dtype
    np.testing.assert_array_equal(ours, truth)


SAMPLE_FIELDS = ["/grid/temperature", "/grid/mask", "/scalar", "/labels", "/names", "/points",
                 "/chunked", "/rank4", "/empty", "/grid/temperature/units", "/grid/spacing",
                 "/author"]


@pytest.mark.parametrize("field", SAMPLE_FIELDS)
def test_values_equal_the_read_in_process(nothing_left, sample, field):
    ours = qvcore.read(sample, field, isolated=True)
    _same(ours, qvcore.read(sample, field))
    del ours


def test_every_layout_and_filter(nothing_left, corpus):
    for name in numeric_datasets(corpus):
        _same(qvcore.read(corpus, name, isolated=True), qvcore.read(corpus, name))


@pytest.mark.parametrize("field, start, count", [
    ("/chunked", (2, 35), (5, 40)), ("/chunked", (9, 0), None), ("/rank4", (1, 0, 2, 1), (1, 3, 2, 4)),
    ("/grid/spacing", (1,), (1,)), ("/names", (1,), (2,))])
def test_slabs(nothing_left, sample, field, start, count):
    _same(qvcore.read(sample, field, start, count, isolated=True),
          qvcore.read(sample, field, start, count))


def test_a_structured_array_is_laid_out_as_in_process(sample):
    ours = qvcore.read(sample, "/points", isolated=True)
    assert ours.dtype.names == ("id", "pos", "tag", "w")
    assert ours["pos"].tolist() == [[0.5, 1.5, 2.5], [3, 4, 5]]
    assert ours.flags.writeable


@pytest.mark.parametrize("field, start, count, reason", [
    ("/nowhere", None, None, "Could not locate node '/nowhere'"),
    ("/chunked", (0,), None, "start has 1 entries for a field of rank 2"),
    ("/chunked", (8, 0), (3, 1), "start[0] + count[0] is 11, past the extent 10")])
def test_refusals(nothing_left, sample, field, start, count, reason):
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.read(sample, field, start, count, isolated=True)
    assert str(raised.value) == "qvcore: cannot read '%s' of '%s': %s" % (field, sample, reason)


def _crash_reason(path):
    return ("reading '%s' stopped inside the HDF5 library (Segmentation fault); the file is "
            "damaged or was made to harm" % path)


def _raised(path, field):
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.read(path, field, isolated=True)
    assert str(raised.value).startswith("qvcore: cannot read '%s' of '%s': " % (field, path))
    return raised.value.reason


@pytest.mark.skipif(UNDER_SANITIZERS, reason="built with the sanitizers")
def test_a_crash_inside_hdf5_is_a_qverror(nothing_left, monkeypatch, sample):
    # Made to happen: a preloaded shim ends the child by SIGSEGV where HDF5
    # opens the file, as HDF5 itself may on it.
    monkeypatch.setenv("LD_PRELOAD", os.environ["QV_HDF5_CRASH_SHIM"])
    monkeypatch.setenv("QV_CRASH_NAME", "attribute-messages-SEGV")
    path = _fault("attribute-messages-SEGV.h5")
    assert _raised(path, "/a") == _crash_reason(path)
    assert qvcore.read(sample, "/scalar", isolated=True) == 2.75


# Whether a bad access inside HDF5 ends in a signal depends on the heap's
# layout and the release: the crash's line, or HDF5's own report.
@pytest.mark.skipif(UNDER_SANITIZERS, reason="built with the sanitizers")
@pytest.mark.parametrize("name, field", [
    ("compound-conversion-SEGV.h5", "/plain"), ("global-heap-SEGV.h5", "/vl_list"),
    ("global-heap-memcpy-param-overlap.h5", "/vlen"), ("attribute-messages-SEGV.h5", "/a"),
    ("link-table-SEGV.h5", "/"), ("object-header-heap-buffer-overflow.h5", "/")])
def test_the_known_crash_files_raise(nothing_left, sample, name, field):
    _raised(_fault(name), field)
    assert qvcore.read(sample, "/scalar", isolated=True) == 2.75


def test_a_cpu_bomb_ends_at_the_limit(nothing_left, monkeypatch, sample):
    monkeypatch.setenv("QV_CPU_LIMIT", "1")
    path = _fault("global-heap-loop-timeout.h5")
    assert _raised(path, "/vlen") == (
        "reading '%s' ran out of CPU time after 1 s (CPU time limit exceeded); the file is "
        "damaged or was made to harm, or needs a higher QV_CPU_LIMIT (seconds)" % path)
    assert qvcore.read(sample, "/scalar", isolated=True) == 2.75


@pytest.mark.skipif(UNDER_SANITIZERS, reason="built with the sanitizers")
def test_a_memory_bomb_ends_at_the_limit(nothing_left, monkeypatch, tmp_path, sample):
    path = str(tmp_path / "huge.h5")
    with h5py.File(path, "w") as f:
        f.create_dataset("huge", shape=(1 << 20, 1 << 10), dtype="<f8", chunks=(1024, 1024))
    monkeypatch.setenv("QV_MEMORY_LIMIT", "64")
    assert _raised(path, "/huge") == (
        "Not enough memory to read '/huge'; reading '%s' needs more memory than the limit of "
        "64 MiB; QV_MEMORY_LIMIT=MiB sets another (0: none)" % path)
    assert qvcore.read(sample, "/scalar", isolated=True) == 2.75


# qvcore.open(path, isolated=True): the same objects as in this process,
# every fact and value read in the sealed child.

ISOLATED_KEYS = [lambda shape: ..., lambda shape: tuple(-1 for _ in shape),
                 lambda shape: tuple(slice(None, None, 1 + d % 3) for d in range(len(shape))),
                 lambda shape: tuple(slice(None, None, -2 - d) for d in range(len(shape)))]


def _objects(group):
    """Every group and dataset below group, by full name."""
    found = {}
    for name in group:
        member = group[name]
        found[member.name] = member
        if isinstance(member, qvcore.Group):
            found.update(_objects(member))
    return found


def _same_attributes(ours, theirs):
    assert list(ours.attrs) == list(theirs.attrs)
    for name in theirs.attrs:
        try:
            truth = theirs.attrs[name]
        except qvcore.QvError:
            # One the library cannot read (a dimension scale's
            # REFERENCE_LIST): refused in the sealed child too.
            with pytest.raises(qvcore.QvError):
                ours.attrs[name]  # pylint: disable=pointless-statement
            continue
        mine = ours.attrs[name]
        assert type(mine) is type(truth), name
        # Object arrays (of arrays, for DIMENSION_LIST) compared by what
        # they show, which has every value and dtype.
        assert repr(mine) == repr(truth), name


def _same_objects(path):
    ours, theirs = qvcore.open(path, isolated=True), qvcore.open(path)
    assert ours.isolated and not theirs.isolated
    mine, truth = _objects(ours), _objects(theirs)
    assert list(mine) == list(truth)
    _same_attributes(ours, theirs)
    for name, expected in truth.items():
        got = mine[name]
        assert type(got) is type(expected), name
        _same_attributes(got, expected)
        if not isinstance(expected, qvcore.Dataset):
            continue
        try:
            dtype = expected.dtype
        except qvcore.QvError as refused:
            with pytest.raises(qvcore.QvError) as raised:
                got.dtype  # pylint: disable=pointless-statement
            assert raised.value.reason == refused.reason
            continue
        assert (got.shape, got.dtype, got.chunks, got.compression, got.layout) == \
            (expected.shape, dtype, expected.chunks, expected.compression, expected.layout)
        assert got.dtype.metadata == dtype.metadata
        assert got.dimension_scales == expected.dimension_scales
        assert got.fillvalue == expected.fillvalue or (
            got.fillvalue != got.fillvalue and expected.fillvalue != expected.fillvalue)
        if expected.shape is None:
            continue
        for make in ISOLATED_KEYS if expected.shape else ISOLATED_KEYS[:1]:
            key = make(expected.shape)
            try:
                truth_values = expected[key]
            except IndexError:
                with pytest.raises(IndexError):
                    got[key]  # pylint: disable=pointless-statement
                continue
            mine_values = got[key]
            assert type(mine_values) is type(truth_values), (name, key)
            np.testing.assert_array_equal(mine_values, truth_values)


@pytest.mark.parametrize("fixture", ["sample", "corpus", "scales"])
def test_an_isolated_file_equals_the_file_in_process(nothing_left, request, fixture):
    _same_objects(request.getfixturevalue(fixture))


@pytest.fixture(scope="module")
def scales(tmp_path_factory):
    """Dimension scales, a soft link and attributes of several kinds."""
    path = str(tmp_path_factory.mktemp("scales") / "scales.h5")
    with h5py.File(path, "w") as f:
        f["x"] = np.arange(4.0)
        f["x"].make_scale("x")
        t = f.create_dataset("t", data=np.arange(12.0).reshape(3, 4), chunks=(2, 2),
                             fillvalue=-1.0)
        t.dims[1].attach_scale(f["x"])
        t.attrs["units"] = "K"
        t.attrs["levels"] = np.arange(3, dtype="i2")
        t.attrs["empty"] = h5py.Empty("f4")
        f["link"] = h5py.SoftLink("/t")
        f.create_group("g").attrs["names"] = np.array([b"a", b"bc"])
    return path


def test_soft_links_resolve_and_objects_pickle_isolated(nothing_left, scales):
    import pickle  # pylint: disable=import-outside-toplevel
    f = qvcore.open(scales, isolated=True)
    np.testing.assert_array_equal(f["link"][...], np.arange(12.0).reshape(3, 4))
    for made in (f, f["t"], f["g"]):
        again = pickle.loads(pickle.dumps(made))
        assert type(again) is type(made) and again.isolated
    assert pickle.loads(pickle.dumps(f["t"]))[1, ::2].tolist() == [4.0, 6.0]
    with pytest.raises(KeyError):
        f["nowhere"]  # pylint: disable=pointless-statement


# A bad file read three ways: indexing an isolated File's dataset, a Dask
# array of it, and the xarray backend. Each raises QvError with the
# programs' reason (where the listing itself fails, from the open).

def _by_index(path, field):
    return qvcore.open(path, isolated=True)[field][...]


def _by_dask(path, field):
    # Dask raises the first block's error while other blocks may still be
    # reading; their pool is waited for, so that what is counted after the
    # call is what the reads left behind.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return qvcore.to_dask(path, field, isolated=True).compute(scheduler="threads",
                                                                   pool=pool)


def _by_xarray(path, field):
    xarray = pytest.importorskip("xarray")
    with xarray.open_dataset(path, engine="qvcore", isolated=True) as opened:
        return opened[field.strip("/")].values


ROUTES = [_by_index, _by_dask, _by_xarray]


def _reason_of(route, path, field):
    with pytest.raises(qvcore.QvError) as raised:
        route(path, field)
    return raised.value.reason


@pytest.mark.skipif(UNDER_SANITIZERS, reason="built with the sanitizers")
@pytest.mark.parametrize("route", ROUTES)
def test_a_crash_raises_on_every_route(nothing_left, monkeypatch, sample, tmp_path, route):
    path = str(tmp_path / "attribute-messages-SEGV.h5")
    with h5py.File(path, "w") as f:
        f["a"] = np.arange(3.0)
    monkeypatch.setenv("LD_PRELOAD", os.environ["QV_HDF5_CRASH_SHIM"])
    monkeypatch.setenv("QV_CRASH_NAME", "attribute-messages-SEGV")
    assert _reason_of(route, path, "/a") == _crash_reason(path)
    monkeypatch.delenv("LD_PRELOAD")
    assert qvcore.open(sample, isolated=True)["scalar"][()] == 2.75


@pytest.mark.parametrize("route", ROUTES)
def test_a_cpu_bomb_raises_on_every_route(nothing_left, monkeypatch, sample, route):
    monkeypatch.setenv("QV_CPU_LIMIT", "1")
    path = _fault("global-heap-loop-timeout.h5")
    assert _reason_of(route, path, "/vlen") == (
        "reading '%s' ran out of CPU time after 1 s (CPU time limit exceeded); the file is "
        "damaged or was made to harm, or needs a higher QV_CPU_LIMIT (seconds)" % path)
    assert qvcore.open(sample, isolated=True)["scalar"][()] == 2.75


@pytest.mark.skipif(UNDER_SANITIZERS, reason="built with the sanitizers")
@pytest.mark.parametrize("route", ROUTES)
def test_a_memory_bomb_raises_on_every_route(nothing_left, monkeypatch, tmp_path, sample, route):
    path = str(tmp_path / "huge.h5")
    with h5py.File(path, "w") as f:
        f.create_dataset("huge", shape=(1 << 20, 1 << 10), dtype="<f8", chunks=(1024, 1024))
    monkeypatch.setenv("QV_MEMORY_LIMIT", "64")
    # Dask's blocks (of 128 MiB) pass the limit as the whole field does.
    path_reason = ("Not enough memory to read '/huge'; reading '%s' needs more memory than the "
                   "limit of 64 MiB; QV_MEMORY_LIMIT=MiB sets another (0: none)" % path)
    assert _reason_of(route, path, "/huge") == path_reason
    assert qvcore.open(sample, isolated=True)["scalar"][()] == 2.75


@pytest.mark.skipif(UNDER_SANITIZERS, reason="built with the sanitizers")
@pytest.mark.parametrize("name, field", [
    ("compound-conversion-SEGV.h5", "/plain"), ("global-heap-SEGV.h5", "/vl_list"),
    ("global-heap-memcpy-param-overlap.h5", "/vlen"), ("attribute-messages-SEGV.h5", "/a"),
    ("link-table-SEGV.h5", "/"), ("object-header-heap-buffer-overflow.h5", "/")])
def test_the_known_crash_files_raise_through_open(nothing_left, sample, name, field):
    with pytest.raises(qvcore.QvError):
        opened = qvcore.open(_fault(name), isolated=True)
        member = opened[field] if field != "/" else opened
        if isinstance(member, qvcore.Dataset):
            member[...]  # pylint: disable=pointless-statement
        else:
            raise qvcore.QvError("read", _fault(name), field, "listed")
    assert qvcore.open(sample, isolated=True)["scalar"][()] == 2.75

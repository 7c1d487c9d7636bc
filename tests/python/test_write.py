"""qvcore.write: files read back by h5py, byte for byte the same for the
same fields, whole or not at all under failing writes, and the refusals."""
import os
import re
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest

import qvcore
from fields import NUMERIC_TYPES

POINT = np.dtype([("id", "<i4"), ("pos", ">f8", (3,)), ("tag", "S4"),
                  ("inner", [("a", "u1"), ("b", "<f4")])])


def _values(dtype, shape):
    dtype = np.dtype(dtype)
    count = int(np.prod(shape))
    if dtype.names is not None:
        values = np.zeros(count, dtype)
        values["id"] = np.arange(count) - 3
        values["pos"] = np.arange(count * 3).reshape(count, 3) / 4
        values["tag"] = [b"t%d" % i for i in range(count)]
        values["inner"]["a"] = np.arange(count) % 200
        values["inner"]["b"] = np.arange(count) * 0.5
        return values.reshape(shape)
    if dtype.kind == "S":
        return np.array([b"v%d" % i for i in range(count)], dtype).reshape(shape)
    if dtype.kind == "b":
        return (np.arange(count) % 3 == 0).reshape(shape)
    return (np.arange(count) * 7 % 101).astype(dtype).reshape(shape)


DTYPES = NUMERIC_TYPES + ["S6", "?", POINT]
# Keyword arguments, and what h5py sees of them: layout, compression, shuffle.
LAYOUTS = [({}, "chunked", "gzip", False),
           ({"level": 0}, "contiguous", None, False),
           ({"level": 1, "shuffle": True}, "chunked", "gzip", True),
           ({"level": 9, "chunks": "first"}, "chunked", "gzip", False)]


def _layout_arguments(arguments, shape):
    arguments = dict(arguments)
    if arguments.get("chunks") == "first":
        arguments["chunks"] = tuple(max(1, extent // 2) for extent in shape)
    return arguments


@pytest.mark.parametrize("dtype", DTYPES, ids=str)
@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda l: "%s-%s" % (l[1], sorted(l[0])))
def test_h5py_reads_back_every_dtype_and_layout(tmp_path, open_objects, dtype, layout):
    arguments, kind, compression, shuffle = layout
    shape = (6, 5)
    values = _values(dtype, shape)
    arguments = _layout_arguments(arguments, shape)
    path = str(tmp_path / "out.h5")
    qvcore.write(path, {"/group/deeper/field": values}, **arguments)
    with h5py.File(path, "r") as f:
        dataset = f["/group/deeper/field"]
        expected_dtype = np.dtype("u1") if np.dtype(dtype).kind == "b" else values.dtype
        assert dataset.dtype == expected_dtype
        assert dataset.shape == shape
        np.testing.assert_array_equal(dataset[...], values.astype(expected_dtype))
        assert dataset.compression == compression
        assert dataset.shuffle == shuffle
        if kind == "contiguous":
            assert dataset.chunks is None
        else:
            assert dataset.compression_opts == arguments.get("level", 6)
            assert dataset.chunks == arguments.get("chunks", shape)


@pytest.mark.parametrize("shape", [(), (7,), (0, 4), (2, 3, 4, 5)], ids=str)
def test_shapes_and_scalars(tmp_path, shape):
    values = np.asarray(np.arange(int(np.prod(shape)), dtype="<f8").reshape(shape))
    path = str(tmp_path / "out.h5")
    qvcore.write(path, {"f": values})
    with h5py.File(path, "r") as f:
        assert f["f"].shape == shape
        np.testing.assert_array_equal(f["f"][()], values)
        assert f["f"].chunks is None if shape == () else f["f"].compression == "gzip"


def test_strided_arrays_stream_in_order(tmp_path):
    base = np.arange(4 * 6 * 10, dtype="<i4").reshape(4, 6, 10)
    fields = {"every_other": base[:, ::2, ::-3], "transposed": base.T,
              "chunked": base[::-1, 1:, :]}
    path = str(tmp_path / "out.h5")
    qvcore.write(path, fields, chunks={"chunked": (2, 2, 5)})
    with h5py.File(path, "r") as f:
        for name, values in fields.items():
            np.testing.assert_array_equal(f[name][...], values)
        assert f["chunked"].chunks == (2, 2, 5)


def test_attributes_of_fields_groups_and_root(tmp_path):
    path = str(tmp_path / "out.h5")
    qvcore.write(path, {"/grid/t": np.zeros(3)},
                 attrs={"/": {"title": "run 7", "version": np.int32(3)},
                        "/grid": {"spacing": np.array([0.5, 0.25])},
                        "/grid/t": {"units": b"K", "valid": np.array([-5, 6], ">i2")},
                        "/made/for/it": {"n": 1}})
    with h5py.File(path, "r") as f:
        assert f.attrs["title"] == b"run 7"
        assert f.attrs["version"] == 3 and f.attrs["version"].dtype == np.int32
        np.testing.assert_array_equal(f["grid"].attrs["spacing"], [0.5, 0.25])
        assert f["grid/t"].attrs["units"] == b"K"
        assert f["grid/t"].attrs["valid"].dtype == np.dtype(">i2")
        assert isinstance(f["made/for/it"], h5py.Group) and f["made/for/it"].attrs["n"] == 1


def test_same_fields_give_the_same_bytes(tmp_path):
    fields = {"/a/b": np.arange(5000, dtype="<f4").reshape(50, 100), "c": np.array(b"x")}
    first, second = str(tmp_path / "first.h5"), str(tmp_path / "second.h5")
    qvcore.write(first, fields, attrs={"/a": {"n": 1}})
    time.sleep(1.1)  # a recorded time would differ now
    qvcore.write(second, fields, attrs={"/a": {"n": 1}})
    with open(first, "rb") as one, open(second, "rb") as other:
        assert one.read() == other.read()


# A field whose deflated chunk is far past 1/32 of a budget of 64 KiB:
# its chunk goes through an unnamed temporary file beside the output.
SPILLED = np.random.default_rng(5).normal(size=(300, 1000)).round(3)


def test_a_chunk_past_the_budget_gives_the_same_bytes(tmp_path, monkeypatch, open_objects):
    fields = {"/spilled": SPILLED, "/strided": SPILLED[:, ::-2], "small": np.arange(7)}
    held, spilled = str(tmp_path / "held.h5"), str(tmp_path / "spilled.h5")
    qvcore.write(held, fields)
    monkeypatch.setenv("QV_MEMORY_BUDGET", "64K")
    qvcore.write(spilled, fields)
    with open(held, "rb") as one, open(spilled, "rb") as other:
        assert one.read() == other.read()
    assert sorted(os.listdir(tmp_path)) == ["held.h5", "spilled.h5"]
    with h5py.File(spilled, "r") as f:
        for name, values in fields.items():
            np.testing.assert_array_equal(f[name][...], values)
            assert f[name].chunks == values.shape and f[name].compression == "gzip"


def test_an_existing_file_is_replaced_keeping_its_mode(tmp_path):
    path = tmp_path / "out.h5"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    qvcore.write(str(path), {"x": np.arange(3)})
    assert os.stat(path).st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["out.h5"]
    with h5py.File(path, "r") as f:
        np.testing.assert_array_equal(f["x"][...], [0, 1, 2])


@pytest.mark.parametrize("fields, arguments, field, reason", [
    ({"c": np.zeros(2, "c16")}, {}, "/c",
     "the dtype complex128 is not one the library writes (integers, floats, booleans, byte "
     "strings and structured dtypes of them)"),
    ({"u": np.array(["a"])}, {}, "/u",
     "the dtype <U1 is not one the library writes (integers, floats, booleans, byte strings "
     "and structured dtypes of them)"),
    ({"x": np.zeros((4, 4))}, {"level": 10}, None, "Compression must be set to between 0 and 9"),
    ({"x": np.zeros((4, 4))}, {"chunks": (2,)}, "/x",
     "The chunk extents give 1 dimensions; the field '/x' has 2"),
    ({"x": np.zeros((4, 4))}, {"chunks": (2, 5)}, "/x",
     "The chunk extent 5 of dimension 2 is more than the field's extent 4"),
    ({"x": np.zeros((4, 4))}, {"level": 0, "shuffle": True}, "/x",
     "Chunk extents and shuffle need a compression level of 1 to 9"),
], ids=["complex", "unicode", "level", "rank", "extent", "contiguous-shuffle"])
def test_refusals_leave_the_file_alone(tmp_path, fields, arguments, field, reason):
    path = tmp_path / "out.h5"
    path.write_bytes(b"old")
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.write(str(path), fields, **arguments)
    where = "'%s'" % path if field is None else "'%s' of '%s'" % (field, path)
    assert str(raised.value) == "qvcore: cannot write %s: %s" % (where, reason)
    assert path.read_bytes() == b"old" and os.listdir(tmp_path) == ["out.h5"]


def test_a_directory_is_refused(tmp_path):
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.write(str(tmp_path), {"x": np.zeros(1)})
    assert str(raised.value) == "qvcore: cannot write '%s': Is a directory" % tmp_path


WRITER = """
import sys
import numpy as np
import qvcore
spilled = np.random.default_rng(5).normal(size=(300, 1000)).round(3)
try:
    qvcore.write(sys.argv[1], {"/g/a": np.arange(60000, dtype="<f8").reshape(60, 1000),
                               "/g/s": np.arange(6000, dtype="<i4").reshape(60, 100)[:, ::3],
                               "b": np.arange(10), "spilled": spilled},
                 chunks={"/g/a": (10, 100)}, shuffle={"/g/a": True}, attrs={"/g": {"u": "K"}})
except qvcore.QvError as error:
    print(error)
    sys.exit(3)
"""


def _run_writer(path, environment):
    return subprocess.run([sys.executable, "-c", WRITER, str(path)], env=environment,
                          capture_output=True, text=True)


def test_every_failing_write_keeps_the_existing_file(tmp_path):
    shim = os.environ["QV_WRITE_FAULT_SHIM"]
    preload = ":".join(part for part in (os.environ.get("LD_PRELOAD"), shim) if part)
    counter = tmp_path / "counter"
    outputs = tmp_path / "outputs"
    outputs.mkdir()
    path = outputs / "out.h5"
    # The budget sends the chunk of "spilled" through a temporary file.
    environment = dict(os.environ, LD_PRELOAD=preload, QV_FAULT_AT="0",
                       QV_FAULT_COUNTER=str(counter), QV_MEMORY_BUDGET="64K")
    done = _run_writer(path, environment)
    assert done.returncode == 0, done.stderr
    calls = int.from_bytes(counter.read_bytes(), sys.byteorder)
    assert calls > 5
    complete = path.read_bytes()
    del environment["QV_FAULT_COUNTER"]
    for at in range(1, calls + 1):
        path.write_bytes(b"old")
        # A full disk, and a failing device every other call.
        for errno_name in ("ENOSPC", "EIO")[at % 2:at % 2 + 1]:
            environment.update(QV_FAULT_AT=str(at), QV_FAULT_ERRNO=errno_name)
            run = _run_writer(path, environment)
            assert os.listdir(outputs) == ["out.h5"], (at, errno_name)
            if run.returncode == 0:
                assert path.read_bytes() == complete
                path.write_bytes(b"old")
                continue
            assert run.returncode == 3, (at, run.stderr)
            reason = os.strerror(28 if errno_name == "ENOSPC" else 5)
            assert re.fullmatch(r"qvcore: cannot write ('/[^']*' of )?'%s': %s\n"
                                % (re.escape(str(path)), reason), run.stdout), (at, run.stdout)
            assert path.read_bytes() == b"old", at


# In a mount namespace of its own: a tmpfs of $1 bytes at $2 holding an
# existing out.h5, the writer run into it, its status and what the tmpfs
# then holds printed, and out.h5 copied to $3.
FULL_DISK = """
mount -t tmpfs -o size="$1" tmpfs "$2" || exit 9
printf old > "$2/out.h5"
"$4" -c "$5" "$2/out.h5"
echo "status $?"
ls -A "$2"
cp "$2/out.h5" "$3"
"""


def test_a_full_file_system_keeps_the_existing_file(tmp_path):
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace here: the tmpfs cannot be mounted")
    environment = dict(os.environ, QV_MEMORY_BUDGET="64K")
    reference = tmp_path / "reference.h5"
    assert _run_writer(reference, environment).returncode == 0
    disk = tmp_path / "disk"
    disk.mkdir()
    kept = tmp_path / "kept.h5"
    failed = 0
    # From too small for the output, then for the chunk's temporary file
    # beside it, then for the place HDF5 reserves for the chunk, to room for
    # all.
    for size in ("256k", "500k", "700k", "1100k", "1300k", "16m"):
        run = subprocess.run(["unshare", "-m", "sh", "-c", FULL_DISK, "sh", size, str(disk),
                              str(kept), sys.executable, WRITER],
                             env=environment, capture_output=True, text=True)
        status, listing = run.stdout.rsplit("status ", 1)[1].split("\n", 1)
        assert listing == "out.h5\n", (size, run.stdout, run.stderr)
        if status == "0":
            assert kept.read_bytes() == reference.read_bytes(), size
            continue
        failed += 1
        assert status == "3", (size, run.stdout, run.stderr)
        assert re.fullmatch(r"qvcore: cannot write ('/[^']*' of )?'%s': %s\n"
                            % (re.escape(str(disk / "out.h5")), os.strerror(28)),
                            run.stdout.split("status ")[0]), (size, run.stdout)
        assert kept.read_bytes() == b"old", size
    assert size == "16m" and status == "0" and failed > 0

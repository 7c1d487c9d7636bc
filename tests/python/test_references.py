"""Chunk references (qvshow -r) read back through Debian's fsspec, zarr,
numcodecs and xarray, with no HDF5 on the reading side, against h5py's and
h5netcdf's readings of the same files."""
import glob
import json
import os
import pickle
import pwd
import shutil
import socket
import subprocess
import time
import warnings

import fsspec
import h5py
import hdf5plugin
import numcodecs
import numpy as np
import pytest
import xarray
import zarr
import zstandard

import qvcore
from fields import write_corpus

QVSHOW = os.environ.get("QV_QVSHOW", "")
MAKE_CHUNKED = os.path.join(os.path.dirname(__file__), "..", "read", "make_chunked.py")
PYTABLES = "/usr/lib/python3/dist-packages/tables/tests"
# Attributes the dimension-scale convention and netCDF-4 keep for themselves.
BOOKKEEPING = {"CLASS", "NAME", "REFERENCE_LIST", "DIMENSION_LIST", "_Netcdf4Dimid",
               "_Netcdf4Coordinates", "_nc3_strict", "_NCProperties"}

# The programs of others (ncgen, nginx, h5py's writer) are not built with the
# sanitizers: their runtimes, preloaded into this interpreter for the
# library, are kept from them.
PLAIN = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}

pytestmark = pytest.mark.skipif(not os.path.exists(QVSHOW), reason="qvshow is not built")


def make_references(path, refs, *options):
    return subprocess.run([QVSHOW, "-r", str(refs), *options, str(path)], capture_output=True,
                          text=True)


def _json_form(value):
    """An attribute as h5py reads it, in the form its JSON has, or None
    where it has none."""
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if isinstance(value, str):
        return value
    array = np.asarray(value)
    if array.dtype.kind in "SU" or array.dtype == object:
        if array.dtype == object and not all(isinstance(v, (bytes, str)) for v in array.ravel()):
            return None
        return np.vectorize(lambda v: v.decode() if isinstance(v, bytes) else v,
                            otypes=[object])(array).tolist() if array.ndim else _json_form(array.item())
    if array.dtype.kind not in "biuf":
        return None
    return array.tolist()


def _assert_same_attributes(theirs, ours, where):
    expected = {}
    for name in theirs.attrs:
        if name in BOOKKEEPING:
            continue
        try:
            form = _json_form(theirs.attrs[name])
        except (OSError, TypeError):
            continue
        if form is not None:
            expected[name] = form
    got = {k: v for k, v in ours.attrs.asdict().items()
           if k not in ("_ARRAY_DIMENSIONS", "qvcore_left_out", "qvcore_enum_members")}
    assert json.dumps(got, sort_keys=True) == json.dumps(expected, sort_keys=True), where


def _assert_same_values(ours, truth, where):
    assert ours.shape == truth.shape, where
    if truth.dtype == object:
        decoded = [v.decode() if isinstance(v, bytes) else v for v in truth.ravel()]
        # zarr 3 hands the value of a scalar of vlen-bytes over as an array
        # of no dimensions within the array.
        items = [v.item() if isinstance(v, np.ndarray) and v.ndim == 0 else v
                 for v in ours.ravel()]
        assert [v.decode() if isinstance(v, bytes) else v for v in items] == decoded, where
        return
    assert ours.dtype == truth.dtype, where
    if truth.dtype.names:
        assert ours.tobytes() == truth.tobytes(), where
    else:
        np.testing.assert_array_equal(ours, truth, err_msg=where)


# zarr 3 (Debian 13's 3.0) reads no nested structured dtype of format 2:
# it hands the inner fields to NumPy as lists.
NESTED_UNREAD = {"records"} if int(zarr.__version__.split(".")[0]) >= 3 else set()


def assert_round_trip(path, store, known=None, unread=frozenset()):
    """Every dataset the references describe reads as h5py reads it (or as
    known gives the values of those h5py has no filter for; those in unread
    are passed over, where zarr cannot open them), and every group and dataset has h5py's attributes; returns the names
    seen and left out."""
    known = known or {}
    group = zarr.open(store, mode="r")
    left = {entry["name"] for entry in group.attrs.asdict().get("qvcore_left_out", [])}
    seen = []
    with h5py.File(path, "r") as theirs:
        _assert_same_attributes(theirs, group, "/")

        def visit(name, thing):
            if "/" + name in left or name in unread:
                return
            ours = group[name]
            _assert_same_attributes(thing, ours, name)
            if isinstance(thing, h5py.Dataset):
                truth = known[name] if name in known else thing[...]
                _assert_same_values(ours[...], truth, name)
                seen.append(name)
        theirs.visititems(visit)
    return seen, left


def test_corpus_reads_as_h5py_reads_it(tmp_path):
    path = tmp_path / "corpus.h5"
    write_corpus(str(path))
    result = make_references(path, tmp_path / "refs.json")
    assert (result.returncode, result.stderr) == (0, "")
    seen, left = assert_round_trip(path, qvcore.references(str(tmp_path / "refs.json")))
    assert left == set() and len(seen) > 100


# What zarr cannot be told of the layout table's fields: aligned compound
# types (zarr's structured dtypes are packed), chunks the LZF filter could
# not shrink (stored without it, which zarr's one list of filters for all
# chunks cannot say), a shuffle after deflate and the scale-offset filter.
LAYOUT_LEFT_OUT = {
    "/compound_aligned/chunked": "a compound type with gaps between its members",
    "/compound_aligned/contiguous": "a compound type with gaps between its members",
    "/gzip_then_shuffle/chunked": "filters applied in an order that cannot be undone",
    "/lzf/chunked": "chunks stored without some of their filters",
    "/scaleoffset/chunked": "the filter 'scaleoffset' cannot be decoded",
}


def test_layout_table_reads_as_h5py_reads_it(tmp_path):
    subprocess.run(["/usr/bin/python3", MAKE_CHUNKED, str(tmp_path)], check=True, env=PLAIN)
    path = tmp_path / "layouts.h5"
    result = make_references(path, tmp_path / "refs.json")
    assert result.returncode == 1
    assert result.stderr == "".join(
        "qvshow: '%s' in '%s' is left out of the references: %s\n" % (name, path, reason)
        for name, reason in LAYOUT_LEFT_OUT.items())
    seen, left = assert_round_trip(path, qvcore.references(str(tmp_path / "refs.json")))
    assert left == set(LAYOUT_LEFT_OUT) and len(seen) > 20


FILTERS = [
    ("gzip", dict(compression="gzip", compression_opts=4)),
    ("gzip_shuffle_sum", dict(compression="gzip", shuffle=True, fletcher32=True)),
    ("sum", dict(fletcher32=True)),
    ("shuffle", dict(shuffle=True)),
    ("lzf", dict(compression="lzf")),
    ("lzf_shuffle_sum", dict(compression="lzf", shuffle=True, fletcher32=True)),
    ("szip", dict(compression="szip", compression_opts=("nn", 16))),
    ("lz4", dict(hdf5plugin.LZ4())),
    ("bitshuffle_lz4", dict(hdf5plugin.Bitshuffle(cname="lz4"))),
    ("bitshuffle_zstd", dict(hdf5plugin.Bitshuffle(cname="zstd"))),
    ("bitshuffle_plain", dict(hdf5plugin.Bitshuffle(cname="none"))),
    ("blosc_lz4", dict(hdf5plugin.Blosc(cname="lz4", shuffle=hdf5plugin.Blosc.SHUFFLE))),
    ("blosc_zstd", dict(hdf5plugin.Blosc(cname="zstd", shuffle=hdf5plugin.Blosc.BITSHUFFLE))),
    ("bzip2", dict(hdf5plugin.BZip2())),
]


# Values every compressor shrinks: a filter that cannot shrink a chunk is
# skipped for it, which the references cannot say (see the left-out table).
FILTERED = (np.arange(45 * 38) // 7 % 60 * 0.5).reshape(45, 38).astype("<f4")


def write_kinds(path):
    """A dataset of every filter and of every type kind the references
    describe, with edge chunks, never-written chunks and fill values."""
    values = FILTERED
    with h5py.File(path, "w") as f:
        f.attrs["title"] = "kinds"
        f.attrs["numbers"] = np.arange(4, dtype="i2")
        f.attrs["grid"] = np.ones((2, 3))
        f.attrs["nan"] = np.nan
        f.attrs["words"] = np.array([b"ab", b"cd"])
        for name, options in FILTERS:
            f.create_dataset("filters/" + name, data=values, chunks=(10, 16), **options)
        # No Zstandard plugin in every release: its chunks are written
        # compressed by python3-zstandard, as the filter would store them.
        zstd = f.create_dataset("filters/zstd", shape=values.shape, dtype=values.dtype,
                                chunks=(10, 16), compression=32015, compression_opts=(3,),
                                allow_unknown_filter=True)
        for row in range(0, 45, 10):
            for column in range(0, 38, 16):
                block = np.zeros((10, 16), dtype=values.dtype)
                part = values[row:row + 10, column:column + 16]
                block[:part.shape[0], :part.shape[1]] = part
                zstd.id.write_direct_chunk((row, column),
                                           zstandard.ZstdCompressor(level=3).compress(block.tobytes()))
        sparse = f.create_dataset("sparse", shape=(30, 30), dtype=">f8", chunks=(7, 7),
                                  fillvalue=-2.5, compression="gzip")
        sparse[7:14, 0:7] = 1.0
        sparse[28:, 28:] = 4.0
        f.create_dataset("big_endian", data=np.arange(60, dtype=">i8").reshape(6, 10),
                         chunks=(4, 4), fillvalue=-1)
        f.create_dataset("unsigned_be", data=np.arange(60, dtype=">u2"))
        f.create_dataset("strings", data=np.array([b"one", b"three", b""], dtype="S5"),
                         chunks=(2,), fillvalue=b"none")
        f.create_dataset("text", data=["alpha", "b\u00e9ta", ""], dtype=h5py.string_dtype())
        f.create_dataset("bytes_text", data=[b"x", b"yz"], dtype=h5py.string_dtype("ascii"))
        # A scalar: HDF5 1.10 cannot measure its text without harm.
        f.create_dataset("scalar_text", data="gamma", dtype=h5py.string_dtype())
        f.create_dataset("no_text", shape=(0,), dtype=h5py.string_dtype())
        colours = h5py.enum_dtype({"RED": 0, "GREEN": 1, "BLUE": 7}, basetype="u1")
        f.create_dataset("enum", data=np.array([0, 7, 1, 1], dtype="u1"), dtype=colours)
        f.create_dataset("flags", data=np.array([True, False, True]), chunks=(2,))
        inner = np.dtype([("x", "<f4"), ("y", ">i2")])
        point = np.dtype([("id", "<u4"), ("where", inner), ("tag", "S3"), ("v", "<f8", (2,))])
        records = np.zeros(9, dtype=point)
        records["id"] = np.arange(9)
        records["where"]["x"] = np.arange(9) / 2
        records["tag"] = b"ab"
        records["v"] = np.arange(18).reshape(9, 2)
        f.create_dataset("records", data=records, chunks=(4,), compression="gzip")
        flat = np.zeros(5, dtype=[("id", "<u4"), ("tag", "S3"), ("v", "<f8", (2,))])
        flat["id"] = np.arange(5)
        flat["v"] = np.arange(10).reshape(5, 2)
        f.create_dataset("flat_records", data=flat)
        vectors = f.create_dataset("vectors", shape=(4,), dtype=np.dtype(("<i4", (2, 3))))
        vectors[...] = np.arange(24, dtype="<i4").reshape(4, 2, 3)
        f.create_dataset("scalar", data=np.float64(2.5))
        f.create_dataset("rank5", data=np.arange(48, dtype="<i2").reshape(2, 2, 2, 2, 3))
        f.create_dataset("empty_rows", shape=(0, 4), dtype="i4", chunks=(5, 4), maxshape=(None, 4))
        f.create_dataset("unwritten", shape=(20,), dtype="i2", fillvalue=9)
        f.create_dataset("long", data=np.arange(3_000_000, dtype="<f8").reshape(3000, 1000))
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_layout(h5py.h5d.COMPACT)
        compact = h5py.h5d.create(f.id, b"compact", h5py.h5t.IEEE_F32BE,
                                  h5py.h5s.create_simple((3, 5)), dcpl=dcpl)
        compact.write(h5py.h5s.ALL, h5py.h5s.ALL, np.arange(15, dtype=">f4").reshape(3, 5))
        h5py.h5d.create(f.id, b"compact_empty", h5py.h5t.STD_I16LE, h5py.h5s.create_simple((0, 3)),
                        dcpl=dcpl)
        f["filters/gzip"].attrs["units"] = "K"
        f["filters/gzip"].attrs["scale"] = np.float32(0.5)


def test_every_filter_and_type_reads_as_h5py_reads_it(tmp_path):
    path = tmp_path / "kinds.h5"
    write_kinds(path)
    refs = tmp_path / "refs.json"
    result = make_references(path, refs)
    assert (result.returncode, result.stderr) == (0, "")
    seen, left = assert_round_trip(path, qvcore.references(str(refs)), {"filters/zstd": FILTERED},
                                NESTED_UNREAD)
    assert left == set()
    assert len(seen) == len(FILTERS) + 21 - len(NESTED_UNREAD)
    metadata = json.loads(refs.read_text())["refs"]
    sparse = json.loads(metadata["sparse/.zarray"])
    assert (sparse["dtype"], sparse["fill_value"], sparse["filters"]) == (
        ">f8", -2.5, [{"id": "zlib", "level": 4}])
    # Never-written chunks have no key; a contiguous field is cut into pieces.
    assert sorted(k for k in metadata if k.startswith("sparse/") and "." not in k[7]) == [
        "sparse/1.0", "sparse/4.4"]
    assert json.loads(metadata["long/.zarray"])["chunks"] == [1000, 1000]
    assert json.loads(metadata["enum/.zattrs"])["qvcore_enum_members"] == {
        "BLUE": 7, "GREEN": 1, "RED": 0}
    assert json.loads(metadata["records/.zarray"])["dtype"] == [
        ["id", "<u4"], ["where", [["x", "<f4"], ["y", ">i2"]]], ["tag", "|S3"], ["v", "<f8", [2]]]


def test_same_file_same_bytes_and_inline_limit(tmp_path):
    path = tmp_path / "kinds.h5"
    write_kinds(path)
    make_references(path, tmp_path / "a.json", "-u", "file:///x.h5", "-I", "0")
    make_references(path, tmp_path / "b.json", "-u", "file:///x.h5", "-I", "0")
    assert (tmp_path / "a.json").read_bytes() == (tmp_path / "b.json").read_bytes()
    refs = json.loads((tmp_path / "a.json").read_text())["refs"]
    assert refs["filters/gzip/0.0"][0] == "file:///x.h5"
    assert refs["compact/0.0"].startswith("base64:")
    default = json.loads((tmp_path / "b.json").read_text())["refs"]
    make_references(path, tmp_path / "c.json")
    default = json.loads((tmp_path / "c.json").read_text())["refs"]
    assert default["long/0.0"][0] == str(path)
    assert default["flags/0"].startswith("base64:")


def test_user_block_shifts_the_offsets(tmp_path):
    path = tmp_path / "block.h5"
    with h5py.File(path, "w", userblock_size=4096) as f:
        f.create_dataset("chunked", data=np.arange(5000.0), chunks=(1000,), compression="gzip")
        f.create_dataset("plain", data=np.arange(3000, dtype="i4"))
    result = make_references(path, tmp_path / "refs.json", "-I", "0")
    assert result.returncode == 0, result.stderr
    assert_round_trip(path, qvcore.references(str(tmp_path / "refs.json")))


@pytest.mark.skipif(not glob.glob(PYTABLES + "/*.h5"), reason="PyTables' test files are not installed")
def test_pytables_corpus_reads_as_h5py_reads_it(tmp_path):
    for path in sorted(glob.glob(PYTABLES + "/*.h5")):
        refs = tmp_path / (os.path.basename(path) + ".json")
        result = make_references(path, refs)
        if not refs.exists():
            continue  # a file qvshow cannot read as a whole
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                with h5py.File(path, "r"):
                    pass
            except OSError:
                continue
            assert_round_trip(path, qvcore.references(str(refs)))
        assert result.returncode in (0, 1), path


CDL = """netcdf climate {
dimensions:
    time = UNLIMITED ;
    lat = 6 ;
    lon = 8 ;
variables:
    double time(time) ;
        time:units = "days since 2000-01-01" ;
        time:calendar = "standard" ;
    float lat(lat) ;
        lat:units = "degrees_north" ;
    float lon(lon) ;
        lon:units = "degrees_east" ;
    short t2m(time, lat, lon) ;
        t2m:units = "K" ;
        t2m:scale_factor = 0.01 ;
        t2m:add_offset = 273.15 ;
        t2m:_FillValue = -32767s ;
        t2m:_Storage = "chunked" ;
        t2m:_ChunkSizes = 1, 3, 4 ;
        t2m:_DeflateLevel = 4 ;
        t2m:_Shuffle = "true" ;
    int count(lat, lon) ;
        count:long_name = "stations" ;
    :title = "references from ncgen" ;
data:
    time = 0, 1, 2 ;
    lat = -50, -30, -10, 10, 30, 50 ;
    lon = 0, 45, 90, 135, 180, 225, 270, 315 ;
    t2m = %s ;
    count = %s ;
}
"""


def test_netcdf_reads_in_xarray_as_h5netcdf_reads_it(tmp_path):
    cells = [str(v) if v % 17 else "_" for v in range(-500, 3 * 48 - 500)]
    (tmp_path / "climate.cdl").write_text(
        CDL % (", ".join(cells), ", ".join(str(v) for v in range(48))))
    path = tmp_path / "climate.nc"
    subprocess.run(["ncgen", "-k", "nc4", "-o", str(path), str(tmp_path / "climate.cdl")],
                   check=True, env=PLAIN)
    refs = tmp_path / "refs.json"
    result = make_references(path, refs)
    assert (result.returncode, result.stderr) == (0, "")
    ours = xarray.open_dataset("reference://", engine="zarr", backend_kwargs={
        "consolidated": False, "storage_options": {"fo": str(refs)}})
    theirs = xarray.open_dataset(path, engine="h5netcdf")
    xarray.testing.assert_identical(ours, theirs)
    assert ours["t2m"].encoding["chunks"] == (1, 3, 4)
    ours.close()
    theirs.close()


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def nginx(tmp_path):
    """nginx serving tmp_path/www on a free loopback port, with its own
    configuration; yields the base URL and stops it."""
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(binary):
        pytest.skip("nginx is not installed")
    root = tmp_path / "www"
    root.mkdir()
    port = _free_port()
    config = tmp_path / "nginx.conf"
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    # The workers run as the test's user, who can read the scratch directory
    # (started by root, nginx would otherwise hand them to nobody).
    config.write_text(f"""daemon off;
user {pwd.getpwuid(os.getuid()).pw_name};
worker_processes 1;
pid {tmp_path}/nginx.pid;
error_log {tmp_path}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {temporary}/body;
    proxy_temp_path {temporary}/proxy;
    fastcgi_temp_path {temporary}/fastcgi;
    uwsgi_temp_path {temporary}/uwsgi;
    scgi_temp_path {temporary}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
""")
    server = subprocess.Popen([binary, "-c", str(config), "-p", str(tmp_path), "-e",
                               str(tmp_path / "error.log")], stderr=subprocess.PIPE, env=PLAIN)
    try:
        while True:  # until it listens, or has ended
            assert server.poll() is None, "nginx did not start: " + server.stderr.read().decode()
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        yield root, f"http://127.0.0.1:{port}"
    finally:
        server.terminate()
        server.wait()


def test_references_read_over_http(nginx, tmp_path):
    root, base = nginx
    path = root / "fx.h5"
    write_kinds(path)
    refs = tmp_path / "refs.json"
    result = make_references(path, refs, "-u", base + "/fx.h5", "-I", "0")
    assert (result.returncode, result.stderr) == (0, "")
    seen, _ = assert_round_trip(path, qvcore.references(str(refs)), {"filters/zstd": FILTERED},
                                NESTED_UNREAD)
    assert len(seen) == len(FILTERS) + 21 - len(NESTED_UNREAD)
    # fsspec's own reference filesystem reads the fields whose chunks are all
    # written (zarr 3 takes it as its FsspecStore, not as a mapping).
    if int(zarr.__version__.split(".")[0]) < 3:
        store = fsspec.get_mapper("reference://", fo=str(refs))
    else:
        store = zarr.storage.FsspecStore.from_url(
            "reference://", read_only=True,
            storage_options={"fo": str(refs), "remote_options": {"asynchronous": True}})
    group = zarr.open(store, mode="r")
    with h5py.File(path, "r") as theirs:
        for name in ("filters/gzip", "filters/lz4", "big_endian", "long"):
            _assert_same_values(group[name][...], theirs[name][...], name)


def write_left_out(path):
    """A dataset of each kind the references leave out, beside one they keep."""
    with h5py.File(path, "w") as f:
        f["plain"] = np.arange(4)
        layout = h5py.VirtualLayout(shape=(4,), dtype="i8")
        layout[:] = h5py.VirtualSource(os.path.basename(path), "plain", shape=(4,))
        f.create_virtual_dataset("virtual", layout)
        f.create_dataset("references", data=[f["plain"].ref], dtype=h5py.ref_dtype)
        f.create_dataset("opaque", data=np.void(b"abcd"))
        f.create_dataset("sequences", shape=(2,), dtype=h5py.vlen_dtype("i4"))
        f.create_dataset("scaleoffset", data=np.arange(100, dtype="i4"), chunks=(10,),
                         scaleoffset=0)
        f.create_dataset("external", data=np.arange(10, dtype="i4"),
                         external=[(str(path) + ".raw", 8, 40)])
        f.create_dataset("external_outside", data=np.arange(10, dtype="i4"),
                         external=[(os.path.join(os.path.dirname(os.path.dirname(path)),
                                                 "outside.raw"), 0, 40)])
        f.create_dataset("external_parts", data=np.arange(10, dtype="i4"),
                         external=[(str(path) + ".1", 0, 20), (str(path) + ".2", 0, 20)])
        f.create_dataset("long_text", data=["x" * 1000] * 1100, dtype=h5py.string_dtype())
        skipped = f.create_dataset("skipped", shape=(20,), dtype="i4", chunks=(10,),
                                   compression="gzip")
        skipped.id.write_direct_chunk((0,), np.arange(10, dtype="i4").tobytes(), filter_mask=1)
        f.create_dataset("nothing", data=h5py.Empty("f4"))
        f.create_dataset("aligned", data=np.zeros(2, dtype=np.dtype([("a", "u1"), ("b", "<f8")],
                                                                    align=True)))


LEFT_OUT = [
    ("/aligned", "a compound type with gaps between its members"),
    ("/external_outside", "values in external files outside the file's directory"),
    ("/external_parts", "values spread over several external files"),
    ("/long_text", "variable-length strings of more than 1 MiB"),
    ("/nothing", "an empty dataspace"),
    ("/opaque", "opaque data"),
    ("/references", "object or region references"),
    ("/scaleoffset", "the filter 'scaleoffset' cannot be decoded"),
    ("/sequences", "variable-length sequences"),
    ("/skipped", "chunks stored without some of their filters"),
    ("/virtual", "a virtual dataset"),
]


def test_left_out_objects_are_named_and_listed(tmp_path):
    (tmp_path / "files").mkdir()
    path = tmp_path / "files" / "left.h5"
    write_left_out(path)
    refs = tmp_path / "refs.json"
    result = make_references(path, refs)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == "".join(
        "qvshow: '%s' in '%s' is left out of the references: %s\n" % (name, path, reason)
        for name, reason in LEFT_OUT)
    group = zarr.open(qvcore.references(str(refs)), mode="r")
    assert group.attrs["qvcore_left_out"] == [{"name": n, "reason": r} for n, r in LEFT_OUT]
    # Values in one external file of the file's own directory are read there.
    assert list(group.array_keys()) == ["external", "plain"]
    assert json.loads(refs.read_text())["refs"]["external/0"] == [str(path) + ".raw", 8, 40]
    np.testing.assert_array_equal(group["external"][...], np.arange(10))
    np.testing.assert_array_equal(group["plain"][...], np.arange(4))


def test_output_handling(tmp_path):
    path = tmp_path / "kinds.h5"
    write_kinds(path)
    missing = tmp_path / "nowhere" / "refs.json"
    result = make_references(path, missing)
    assert (result.returncode, result.stdout, result.stderr) == (
        1, "", "Failed to open references file '%s' for writing\nNo such file or directory\n"
        % missing)
    # A failed run leaves an existing output as it was, and no temporary.
    kept = tmp_path / "kept.json"
    kept.write_text("before")
    result = make_references(tmp_path / "nothing.h5", kept)
    assert result.returncode == 1
    assert result.stderr.startswith("Failed to read HDF5 file '%s'\n" % (tmp_path / "nothing.h5"))
    assert kept.read_text() == "before"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.json", "kinds.h5"]
    # A write that fails says why.
    result = make_references(path, "/dev/full")
    assert (result.returncode, result.stderr) == (
        1, "Failed to write references file '/dev/full'\nNo space left on device\n")
    # -u and -I belong to -r; -I takes digits only.
    for options in (["-u", "x", str(path)], ["-r", "r.json", "-I", "5x", str(path)],
                    ["-r", "r.json", "-I", "-1", str(path)]):
        result = subprocess.run([QVSHOW, *options], capture_output=True, text=True, cwd=tmp_path)
        assert (result.returncode, result.stderr) == (1, "Usage: %s [-hdv] hdffile\n" % QVSHOW)


# Each filter the qvcore codecs undo, alone on a dataset, and where a chunk
# of it is spoiled: the first block's stored size for the LZ4 framings
# (after the 8-byte decoded size and the 4-byte block size), the start for
# the others. The bitshuffle without a compressor has nothing to spoil that
# its decoder could see; nor has the one asked for Zstandard where the
# release's plugin stores its chunks without it (Debian 12's does).
CODECS = [("qvcore.lz4h5", "lz4", 12), ("qvcore.bitshuffle", "bitshuffle_lz4", 12),
          ("qvcore.bitshuffle", "bitshuffle_zstd", None),
          ("qvcore.bitshuffle", "bitshuffle_plain", None), ("qvcore.lzf", "lzf", 0),
          ("qvcore.szip", "szip", 0), ("qvcore.fletcher32", "sum", 0)]


def test_codecs_decode_what_h5py_reads_and_refuse_damaged_chunks(tmp_path):
    path = tmp_path / "kinds.h5"
    write_kinds(path)
    refs = tmp_path / "refs.json"
    assert make_references(path, refs).returncode == 0
    metadata = json.loads(refs.read_text())["refs"]
    with h5py.File(path, "r") as f:
        for codec_id, name, spoil in CODECS:
            config, = json.loads(metadata["filters/%s/.zarray" % name])["filters"]
            assert config["id"] == codec_id, name
            codec = numcodecs.get_codec(config)
            assert type(codec).__module__ == "qvcore._codecs", name
            dataset = f["filters/" + name]
            mask, stored = dataset.id.read_direct_chunk((10, 16))
            assert mask == 0, name
            truth = dataset[10:20, 16:32].tobytes()
            assert bytes(codec.decode(stored)) == truth, name
            with pytest.raises(ValueError):
                codec.decode(stored[:-5])
            if spoil is not None:
                with pytest.raises(ValueError):
                    codec.decode(stored[:spoil] + b"\xff" * 4 + stored[spoil + 4:])


def test_mapping_reads_by_offset_pickles_and_closes(tmp_path):
    path = tmp_path / "rows.h5"
    with h5py.File(path, "w") as f:
        f.create_dataset("data", data=np.arange(64 * 48, dtype="<i4").reshape(64, 48),
                         chunks=(16, 16), compression="gzip")
    with h5py.File(path, "r") as f:
        stored = {"data/%d.%d" % (r, c): f["data"].id.read_direct_chunk((16 * r, 16 * c))[1]
                  for r in range(4) for c in range(3)}
    refs = tmp_path / "refs.json"
    assert make_references(path, refs, "-I", "0").returncode == 0

    def assert_stored(mapping):
        assert {key: mapping[key] for key in stored} == stored
    mapping = qvcore.References(str(refs))
    assert_stored(mapping)
    # A copy (in another process) opens the file again; so does the mapping
    # after close().
    import cloudpickle
    for copy in (pickle.loads(pickle.dumps(mapping)), cloudpickle.loads(cloudpickle.dumps(mapping))):
        assert_stored(copy)
    mapping.close()
    assert_stored(mapping)
    # A file cut short of a chunk says so; a file gone raises as open does.
    url, offset, length = json.loads(refs.read_text())["refs"]["data/3.2"]
    assert url == str(path)
    with open(path, "r+b") as f:
        f.truncate(offset + length - 1)
    with pytest.raises(OSError, match="^%s: %d bytes at %d are not all there$"
                       % (path, length, offset)):
        qvcore.References(str(refs))["data/3.2"]
    path.unlink()
    with pytest.raises(FileNotFoundError):
        qvcore.References(str(refs))["data/0.0"]


def test_mapping_keeps_some_files_open_and_reads_the_others_by_opening(tmp_path, monkeypatch):
    monkeypatch.setattr(qvcore._references, "MOST_KEPT_OPEN", 2)
    refs = {}
    for n in range(5):
        (tmp_path / ("f%d" % n)).write_bytes(bytes(range(n, n + 40)))
        refs["x/%d" % n] = [str(tmp_path / ("f%d" % n)), 10, 20]
    descriptors = lambda: len(os.listdir("/proc/self/fd"))
    before = descriptors()
    mapping = qvcore.References({"version": 1, "refs": refs})
    for _ in range(2):
        assert [mapping["x/%d" % n] for n in range(5)] == [bytes(range(n + 10, n + 30))
                                                          for n in range(5)]
        assert descriptors() == before + 2
    mapping.close()
    assert descriptors() == before

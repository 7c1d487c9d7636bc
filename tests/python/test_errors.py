"""QvError: which file and field, and the library's reason, word for word."""
import errno
import os

import h5py
import numpy as np
import pytest

import qvcore



def failure(call, *args):
    with pytest.raises(qvcore.QvError) as raised:
        call(*args)
    return raised.value


def test_reads_that_fail(sample, open_objects):
    cases = [
        ("/missing", "Could not locate node '/missing'"),
        ("missing", "Could not locate node 'missing'"),
        ("/grid", "it is not a dataset or an attribute"),
        ("/Point", "it is not a dataset or an attribute"),
        ("/nothing", "/nothing has an empty dataspace and holds no value"),
        ("/grid/temperature/nope", "Could not locate node '/grid/temperature/nope'"),
    ]
    for name, reason in cases:
        error = failure(qvcore.read, sample, name)
        assert str(error) == "qvcore: cannot read '%s' of '%s': %s" % (name, sample, reason)
        assert (error.path, error.field, error.reason) == (sample, name, reason)
        assert isinstance(error, KeyError) == reason.startswith("Could not locate")


def test_types_without_a_format_are_refused_by_their_class(tmp_path, open_objects):
    path = str(tmp_path / "types.h5")
    with h5py.File(path, "w") as f:
        f["data"] = np.arange(3, dtype="<i4")
        f["refs"] = np.array([f["data"].ref], dtype=h5py.ref_dtype)
        f["opaque"] = np.void(b"\x01\x02")
        f.create_dataset("sequences", (1,), dtype=h5py.vlen_dtype("i4"))
        f["data"].attrs["ref"] = f["data"].ref
    cases = [("/refs", "reference"), ("/opaque", "opaque"),
             ("/sequences", "variable-length sequence"), ("/data/ref", "reference")]
    for name, kind in cases:
        error = failure(qvcore.read, path, name)
        assert error.reason.startswith(
            "%s holds values of HDF5's %s class, which qvcore does not read" % (name, kind))


def test_a_file_that_is_not_there_or_not_hdf5(tmp_path):
    missing = str(tmp_path / "missing.h5")
    error = failure(qvcore.read, missing, "/data")
    assert str(error) == ("qvcore: cannot read '/data' of '%s': Failed to open file %s: "
                          "No such file or directory" % (missing, missing))
    assert isinstance(error, OSError) and error.errno == errno.ENOENT
    error = failure(qvcore.listing, missing)
    assert str(error) == ("qvcore: cannot list '%s': Failed to open file %s: "
                          "No such file or directory" % (missing, missing))
    error = failure(qvcore.attributes, missing, "/")
    assert str(error) == ("qvcore: cannot read the attributes of '/' of '%s': "
                          "Failed to open file %s: No such file or directory" % (missing, missing))
    text = tmp_path / "text.h5"
    text.write_text("not an HDF5 file\n")
    error = failure(qvcore.read, str(text), "/data")
    assert error.reason == "Failed to open file %s" % text


def test_attributes_of_a_node_that_is_not_there(sample):
    error = failure(qvcore.attributes, sample, "/grid/nope")
    assert str(error) == ("qvcore: cannot read the attributes of '/grid/nope' of '%s': "
                          "Could not locate node '/grid/nope'" % sample)


def test_an_error_is_an_exception_with_its_parts(sample):
    error = failure(qvcore.read, sample, "/missing")
    assert isinstance(error, Exception)
    assert error.path == sample and error.field == "/missing"


def test_nothing_is_printed_on_failure(sample, capfd):
    for name in ("/missing", "/colour", "/nothing", "/grid/temperature/units"):
        try:
            qvcore.read(sample, name)
        except qvcore.QvError:
            pass
    qvcore.listing(sample)
    qvcore.attributes(sample, "/grid/temperature")
    failure(qvcore.read, os.path.join(os.path.dirname(sample), "gone.h5"), "/x")
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")


def test_a_field_the_scan_left_out_says_why(tmp_path):
    import h5py
    import numpy as np
    path = str(tmp_path / "clash.h5")
    with h5py.File(path, "w") as f:
        g = f.create_group("g")
        g.attrs["x"] = np.int32(1)  # the attribute /g/x is listed first ...
        g.create_group("x").create_dataset("y", data=np.int32(2))  # ... so these are left out
        f.create_group("long").create_dataset("S" * 300, data=np.int32(3))
    error = failure(qvcore.read, path, "/g/x/y")
    assert error.reason == ("Could not locate node '/g/x/y'; the scan left out '/g/x': "
                            "a node of the same name was listed before it")
    # The attribute is read by the name that spells it out; "/g/x" means two things.
    assert qvcore.read(path, "/g#x")[()] == 1
    error = failure(qvcore.attributes, path, "/long/" + "S" * 300)
    assert error.reason == ("Could not locate node '/long/%s'; the scan left out '/long/%s': "
                            "its full name is longer than 255 characters" % ("S" * 300, "S" * 300))

"""qvcore.attributes: a node's attributes as a dict of arrays."""
import numpy as np

import qvcore



def test_attributes_of_the_root_a_group_and_a_dataset(sample, open_objects):
    root = qvcore.attributes(sample, "/")
    assert list(root) == ["author", "version"]
    assert root["author"][()] == b"qv" and root["author"].dtype == np.dtype("S2")
    assert root["version"].shape == () and root["version"].dtype == np.dtype("=i4")
    assert root["version"][()] == 3

    grid = qvcore.attributes(sample, "/grid")
    assert list(grid) == ["spacing"]
    np.testing.assert_array_equal(grid["spacing"], [0.5, 0.25])

    temperature = qvcore.attributes(sample, "/grid/temperature")
    assert list(temperature) == ["units", "valid"]
    assert temperature["units"][()] == b"K"
    assert temperature["valid"].dtype == np.dtype("=i2")
    np.testing.assert_array_equal(temperature["valid"], [-50, 60])


def test_a_node_without_attributes_gives_an_empty_dict(sample):
    assert qvcore.attributes(sample, "/grid/mask") == {}
    assert qvcore.attributes(sample, "/Point") == {}


def test_values_are_what_h5py_reads(sample):
    import h5py
    with h5py.File(sample, "r") as f:
        for owner in ("/", "/grid", "/grid/temperature"):
            ours = qvcore.attributes(sample, owner)
            theirs = dict(f[owner].attrs)
            assert list(ours) == sorted(theirs)
            for name, value in theirs.items():
                np.testing.assert_array_equal(ours[name], np.asarray(value))

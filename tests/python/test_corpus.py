"""The test files PyTables ships (Debian's python3-tables), where installed:
every dataset h5py reads reads the same through qvcore.open, or is refused
by a QvError that names what qvcore does not read."""
import glob
import os
import re
import warnings

import h5py
import numpy as np
import pytest

import qvcore

CORPUS = "/usr/lib/python3/dist-packages/tables/tests"
REFUSALS = re.compile(r"its values are of HDF5's (array|variable-length sequence|reference|"
                      r"opaque) class, which qvcore does not read$|its compound type cannot be "
                      r"described$|holds variable-length strings; a slab of it can't be read$")


def _datasets(theirs):
    names = []
    theirs.visititems(lambda name, thing: names.append("/" + name)
                      if isinstance(thing, h5py.Dataset) else None)
    return names


def _assert_same(ours, truth, where):
    assert ours.shape == truth.shape, where
    if truth.dtype.names:
        assert ours.dtype.names == truth.dtype.names, where
        for field in truth.dtype.names:
            _assert_same(ours[field], truth[field], "%s.%s" % (where, field))
    elif ours.dtype == object:
        assert ours.tolist() == truth.tolist(), where
    else:
        assert ours.dtype == truth.dtype.newbyteorder("="), where
        np.testing.assert_array_equal(ours, truth, err_msg=where)


def test_every_dataset_h5py_reads_reads_the_same(capfd):
    files = sorted(glob.glob(os.path.join(CORPUS, "*.h5")))
    if not files:
        pytest.skip("PyTables' test files (python3-tables) are not installed")
    read = 0
    for path in files:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                theirs = h5py.File(path, "r")
            except OSError:
                continue
        with theirs:
            ours = qvcore.open(path)
            for name in _datasets(theirs):
                try:
                    truth = np.asarray(theirs[name][()])
                except (OSError, TypeError, ValueError):
                    continue  # h5py does not read it either
                where = "%s:%s" % (os.path.basename(path), name)
                try:
                    values = ours[name][...]
                except qvcore.QvError as error:
                    assert REFUSALS.search(error.reason), (where, error.reason)
                    continue
                _assert_same(values, truth, where)
                read += 1
    assert read > 0
    assert capfd.readouterr() == ("", "")

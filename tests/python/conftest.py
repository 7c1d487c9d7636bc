"""Shared helpers of the Python module's tests: fixtures written with h5py
at test time, and a count of the HDF5 objects open in the process."""
import ctypes

import pytest

import qvcore._library
from fields import write_corpus, write_sample

H5F_OBJ_ALL = 0x1F
H5S_SCALAR = 0
SERIAL_BITS = 56  # an identifier's kind lies in its top 8 bits


def _declared():
    lib = qvcore._library.LIB
    lib.H5Fget_obj_count.restype = ctypes.c_ssize_t
    lib.H5Fget_obj_count.argtypes = [ctypes.c_int64, ctypes.c_uint]
    lib.H5Iis_valid.argtypes = [ctypes.c_int64]
    lib.H5Tcopy.restype = lib.H5Screate.restype = ctypes.c_int64
    lib.H5Tcopy.argtypes = [ctypes.c_int64]
    lib.H5Screate.argtypes = [ctypes.c_int]
    lib.H5Tclose.argtypes = lib.H5Sclose.argtypes = [ctypes.c_int64]
    return lib


def _live_below(lib, probe, close):
    """The identifiers of probe's kind still valid: HDF5 will not count its
    own kinds (H5Inmembers refuses them), so they are tried one by one, from
    the kind's base up to a fresh one."""
    base = probe & ~((1 << SERIAL_BITS) - 1)
    live = sum(1 for identifier in range(base, probe) if lib.H5Iis_valid(identifier) > 0)
    close(probe)
    return live


class OpenObjects:
    """The HDF5 files and objects open, and the datatype and dataspace
    identifiers held, in the process when made; same() tells whether that is
    still so."""

    def __init__(self):
        self.counts = self._counts()

    @staticmethod
    def _counts():
        lib = _declared()
        native_int = ctypes.c_int64.in_dll(lib, "H5T_NATIVE_INT_g").value
        return (lib.H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL),
                _live_below(lib, lib.H5Tcopy(native_int), lib.H5Tclose),
                _live_below(lib, lib.H5Screate(H5S_SCALAR), lib.H5Sclose))

    def same(self):
        return self._counts() == self.counts


@pytest.fixture
def open_objects():
    """Fails the test when a qvcore call leaves an HDF5 object open."""
    before = OpenObjects()
    yield before
    assert OpenObjects().counts == before.counts


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    """The sample file of fields.write_sample."""
    path = str(tmp_path_factory.mktemp("sample") / "sample.h5")
    write_sample(path)
    return path


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """The corpus of fields.write_corpus."""
    path = str(tmp_path_factory.mktemp("corpus") / "corpus.h5")
    write_corpus(path)
    return path

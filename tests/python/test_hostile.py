"""Reads of damaged files in the caller's process: where a stored type
declares fewer bytes than its members take (HDF5 would convert outside its
buffers, and h5py refuses to build the dtype), a read raises QvError and
the process goes on. Some HDF5 releases refuse such a type as they open
the field, others only at the module's own check: the reason is theirs."""
import os

import pytest

import qvcore

KNOWN_FAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "hostile",
                            "known-hdf5-faults")

# The files, and a field of each with a damaged type.
DAMAGED_TYPES = [("compound-conversion-SEGV.h5", "/plain"),
                 ("compound-conversion-heap-use-after-free.h5", "/nested"),
                 ("compound-conversion-heap-buffer-overflow.h5", "/attr_T"),
                 ("array-conversion-heap-buffer-overflow.h5", "/attr_T")]


def _path(name):
    return os.path.normpath(os.path.join(KNOWN_FAULTS, name))


@pytest.mark.parametrize("name, field", DAMAGED_TYPES)
def test_read_refuses_a_damaged_type(open_objects, name, field):
    path = _path(name)
    with pytest.raises(qvcore.QvError) as raised:
        qvcore.read(path, field)
    assert str(raised.value).startswith("qvcore: cannot read '%s' of '%s': " % (field, path))


def _attributes_of_root(path):
    with qvcore.open(path) as f:
        return dict(f.attrs)


# A release whose scan leaves the damaged attribute out lists none to read.
@pytest.mark.parametrize("name, field", DAMAGED_TYPES)
def test_objects_refuse_a_damaged_type(open_objects, name, field):
    path = _path(name)
    if field.endswith("attr_T"):
        try:
            held = _attributes_of_root(path)
        except qvcore.QvError as error:
            assert "'%s' of '%s': " % (field, path) in str(error)
        else:
            assert field[1:] not in held
        return
    with qvcore.open(path) as f, pytest.raises(qvcore.QvError) as raised:
        f[field][()]
    assert "'%s' of '%s': " % (field, path) in str(raised.value)


@pytest.mark.parametrize("name, field",
                         [case for case in DAMAGED_TYPES if case[1] == "/attr_T"])
def test_attributes_refuse_a_damaged_type(open_objects, name, field):
    path = _path(name)
    try:
        held = qvcore.attributes(path, "/")
    except qvcore.QvError as error:
        assert str(error).startswith("qvcore: cannot read attribute '%s' of '%s': "
                                     % (field, path)), str(error)
    else:
        assert field[1:] not in held


def test_the_next_read_works(open_objects, sample):
    with pytest.raises(qvcore.QvError):
        qvcore.read(_path("compound-conversion-SEGV.h5"), "/plain")
    assert qvcore.read(sample, "/scalar") == 2.75

"""Loading the shared library and declaring the calls the module makes.

The library keeps its state (the verbose flag, HDF5's error-printing switch)
in process-wide variables and is not safe for calls from two threads at
once, so every call that touches it is made while holding LOCK. ctypes
releases the GIL for the length of each call, so other Python threads run
while one thread is inside the library."""
import ctypes
import os
import threading

from . import _location
from ._records import (CompoundDescription, CreationChoices, FactsVisitor, LeftOut, Node,
                       NodeList, hid_t, hsize_t)

SONAME = "libqvcore.so.0"
LOCK = threading.RLock()
# The writer's callback that fills the next piece of a streamed dataset.
SlabFill = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)


def _library_path():
    """The library this package was built or installed with: _location
    names it, relative to the package's directory unless absolute; when it is
    not there, the dynamic loader looks for the soname."""
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.normpath(os.path.join(here, _location.LIBRARY))
    return path if os.path.exists(path) else SONAME


def _declare(lib):
    list_p = ctypes.POINTER(NodeList)
    node_p = ctypes.POINTER(Node)
    calls = {
        "initialiseLibrary": ([], None),
        "clearLibraryMessages": ([], None),
        "suppressErrorReports": ([], None),
        "libraryMessages": ([], ctypes.c_char_p),
        "scanFile": ([ctypes.c_char_p], list_p),
        "destroyNodeList": ([list_p], None),
        "findNode": ([list_p, ctypes.c_char_p], node_p),
        "findFieldNode": ([list_p, ctypes.c_char_p], node_p),
        "markNodeForFetch": ([list_p, ctypes.c_char_p], ctypes.c_int),
        "fetchMarkedNodeData": ([list_p], ctypes.c_int),
        "takeNodeData": ([node_p, ctypes.POINTER(ctypes.c_size_t)], ctypes.c_void_p),
        "openDataFile": ([ctypes.c_char_p, ctypes.c_char_p], hid_t),
        "closeDataFile": ([hid_t], ctypes.c_int),
        "fillNodeData": ([hid_t, node_p], ctypes.c_int),
        "describeDatasetNode": ([hid_t, node_p], ctypes.c_int),
        "scanFileWithFacts": ([ctypes.c_char_p, FactsVisitor, ctypes.c_void_p], list_p),
        "fillAttributeNode": ([hid_t, node_p], ctypes.c_int),
        "readDatasetSlabWithin": ([hid_t, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(hsize_t),
                                   ctypes.POINTER(hsize_t), ctypes.c_void_p, ctypes.c_size_t,
                                   ctypes.c_size_t], ctypes.c_int),
        "leftOutObjects": ([list_p, ctypes.POINTER(ctypes.POINTER(LeftOut))], ctypes.c_int),
        "formatElementSize": ([ctypes.c_char_p], ctypes.c_int),
        "describeCompoundType": ([hid_t], ctypes.POINTER(CompoundDescription)),
        "destroyCompoundTypeDescription": ([ctypes.POINTER(CompoundDescription)], None),
        "createDatasetNode": ([ctypes.c_char_p], node_p),
        "createAttributeNode": ([ctypes.c_char_p], node_p),
        "destroyNode": ([node_p], None),
        "makeNativeType": ([hid_t], hid_t),
        "typeIdToFormat": ([hid_t], ctypes.c_void_p),
        "undecodableFilter": ([ctypes.c_char_p, ctypes.c_char_p], ctypes.c_int),
        "filterName": ([ctypes.c_int], ctypes.c_char_p),
        "dimensionScaleNames": ([hid_t, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t],
                                ctypes.c_long),
        "decodeFilteredChunk": ([ctypes.c_int, ctypes.POINTER(ctypes.c_uint), ctypes.c_size_t,
                                 ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
                                 ctypes.c_void_p, ctypes.c_size_t], ctypes.c_longlong),
        "createDataFile": ([ctypes.c_char_p], hid_t),
        "closeWrittenFile": ([hid_t, ctypes.c_int], ctypes.c_int),
        "writeDatasetWithChoices": ([hid_t, hid_t, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.POINTER(hsize_t), ctypes.c_void_p,
                                     ctypes.POINTER(CreationChoices)], hid_t),
        "streamSlabsToDataset": ([hid_t, hid_t, ctypes.c_size_t, SlabFill, ctypes.c_void_p],
                                 ctypes.c_int),
        "closeDataset": ([hid_t], ctypes.c_int),
        "createGroupWithComment": ([hid_t, ctypes.c_char_p, ctypes.c_char_p], hid_t),
        "closeGroup": ([hid_t], ctypes.c_int),
        "writeScalarAttribute": ([hid_t, hid_t, ctypes.c_char_p, ctypes.c_void_p], ctypes.c_int),
        "writeSimpleAttribute": ([hid_t, hid_t, ctypes.c_char_p, ctypes.c_int,
                                  ctypes.POINTER(hsize_t), ctypes.c_void_p], ctypes.c_int),
        "formatToTypeId": ([ctypes.c_char_p], hid_t),
        "createStringType": ([ctypes.c_size_t], hid_t),
        "createCompoundType": ([ctypes.c_size_t], hid_t),
        "insertMember": ([hid_t, ctypes.c_char_p, ctypes.c_size_t, hid_t], ctypes.c_int),
        "insertArrayMember": ([hid_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
                               ctypes.POINTER(ctypes.c_size_t), hid_t], ctypes.c_int),
        # HDF5's own, found among the libraries the library loads.
        "H5Dopen2": ([hid_t, ctypes.c_char_p, hid_t], hid_t),
        "H5Dget_type": ([hid_t], hid_t),
        "H5Aopen_by_name": ([hid_t, ctypes.c_char_p, ctypes.c_char_p, hid_t, hid_t], hid_t),
        "H5Aget_type": ([hid_t], hid_t),
        "H5Aclose": ([hid_t], ctypes.c_int),
        "H5Dget_create_plist": ([hid_t], hid_t),
        "H5Dclose": ([hid_t], ctypes.c_int),
        "H5Pget_fill_value": ([hid_t, hid_t, ctypes.c_void_p], ctypes.c_int),
        "H5Pclose": ([hid_t], ctypes.c_int),
        "H5Tis_variable_str": ([hid_t], ctypes.c_int),
        "H5Tget_order": ([hid_t], ctypes.c_int),
        "H5Tget_nmembers": ([hid_t], ctypes.c_int),
        "H5Tget_member_name": ([hid_t, ctypes.c_uint], ctypes.c_void_p),
        "H5Tget_member_value": ([hid_t, ctypes.c_uint, ctypes.c_void_p], ctypes.c_int),
        "H5free_memory": ([ctypes.c_void_p], ctypes.c_int),
        "H5Tget_cset": ([hid_t], ctypes.c_int),
        "H5Lget_val": ([hid_t, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, hid_t],
                       ctypes.c_int),
        "H5Eset_auto2": ([hid_t, ctypes.c_void_p, ctypes.c_void_p], ctypes.c_int),
        "H5Tget_member_type": ([hid_t, ctypes.c_uint], hid_t),
        "H5Tget_class": ([hid_t], ctypes.c_int),
        "H5Tget_super": ([hid_t], hid_t),
        "H5Tclose": ([hid_t], ctypes.c_int),
        "H5Tget_size": ([hid_t], ctypes.c_size_t),
        "H5Dopen2": ([hid_t, ctypes.c_char_p, hid_t], hid_t),
        "H5Dget_type": ([hid_t], hid_t),
        "H5Dget_space": ([hid_t], hid_t),
        "H5Dclose": ([hid_t], ctypes.c_int),
        "H5Sclose": ([hid_t], ctypes.c_int),
        "H5Tis_variable_str": ([hid_t], ctypes.c_int),
        "H5Tget_native_type": ([hid_t, ctypes.c_int], hid_t),
        "H5Tget_member_offset": ([hid_t, ctypes.c_uint], ctypes.c_size_t),
        "H5Tget_array_ndims": ([hid_t], ctypes.c_int),
        "H5Tget_array_dims2": ([hid_t, ctypes.POINTER(hsize_t)], ctypes.c_int),
        "H5Aget_space": ([hid_t], hid_t),
        "H5Sget_simple_extent_npoints": ([hid_t], ctypes.c_int64),
        "H5Lexists": ([hid_t, ctypes.c_char_p, hid_t], ctypes.c_int),
        "H5Oopen": ([hid_t, ctypes.c_char_p, hid_t], hid_t),
        "H5Oclose": ([hid_t], ctypes.c_int),
        "H5Tset_order": ([hid_t, ctypes.c_int], ctypes.c_int),
        "H5Dvlen_get_buf_size": ([hid_t, hid_t, hid_t, ctypes.POINTER(hsize_t)], ctypes.c_int),
    }
    for name, (argtypes, restype) in calls.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = restype


def _openmp_loaded():
    """Whether GNU OpenMP is in the process already."""
    try:
        ctypes.CDLL("libgomp.so.1", mode=os.RTLD_NOLOAD)
    except OSError:
        return False
    return True


def _load_waiting_passively():
    """The library, its OpenMP workers made to wait without spinning unless
    the user chose OMP_WAIT_POLICY: a worker that spins after a read takes
    a processor from the next read's set-up (and from every other process),
    which made a small slab several times slower on a busy machine. GNU
    OpenMP reads the policy once, as it loads; where another module loaded
    it before, its policy stays. The environment is left as it was."""
    chosen = "OMP_WAIT_POLICY" in os.environ
    if not chosen and not _openmp_loaded():
        os.environ["OMP_WAIT_POLICY"] = "passive"
    try:
        # errno kept for each call, for the writer's reasons.
        return ctypes.CDLL(_library_path(), use_errno=True)
    finally:
        if not chosen:
            os.environ.pop("OMP_WAIT_POLICY", None)


def _load():
    lib = _load_waiting_passively()
    _declare(lib)
    with LOCK:
        lib.initialiseLibrary()
    return lib


LIB = _load()
# The library's buffers are released with the C library's free().
_libc = ctypes.CDLL(None)
_libc.free.argtypes = [ctypes.c_void_p]
_libc.free.restype = None
free = _libc.free

H5E_DEFAULT = 0


def quiet():
    """Switches HDF5's automatic error printing off for the calling thread.
    The library switches it back on after some of its calls (releasing a
    node that holds a type, probing an attribute's owner), and HDF5 keeps
    the switch for each thread, while the library's record of it is one for
    the process: so the module switches it off itself, before each call and
    when it is done. Call while holding LOCK."""
    LIB.suppressErrorReports()
    LIB.H5Eset_auto2(H5E_DEFAULT, None, None)

"""A foreign-function caller: Python's ctypes loads libqvcore.so, scans the
sample file and reads its node names and the values of /data, which h5py
reads as well.

ctypes_test.py LIBRARY QVSAMPLE
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy

LIBRARY, QVSAMPLE = sys.argv[1], sys.argv[2]

hid_t = ctypes.c_int64
hsize_t = ctypes.c_uint64


class QV_Node(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int),
                ("name", ctypes.c_char * 256),
                ("ndims", ctypes.c_int),
                ("dims", hsize_t * 4),
                ("data", ctypes.c_void_p),
                ("format", ctypes.c_char * 64),
                ("typeId", hid_t),
                ("elementSize", ctypes.c_size_t),
                ("valueShape", ctypes.c_int),
                ("hdfId", hid_t),
                ("mark", ctypes.c_int),
                ("compoundDescription", ctypes.c_void_p),
                ("privateDataBytes", ctypes.c_size_t),
                ("privateDataBuffer", ctypes.c_void_p),
                ("privateDataPoints", ctypes.c_size_t)]


class QV_NodeList(ctypes.Structure):
    _fields_ = [("filename", ctypes.c_char * 256),
                ("currentPath", ctypes.c_char * 512),
                ("nodeCount", ctypes.c_int),
                ("nodeCapacity", ctypes.c_int),
                ("nodes", ctypes.POINTER(ctypes.POINTER(QV_Node))),
                ("privateIndex", ctypes.c_void_p)]


def load():
    qv = ctypes.CDLL(LIBRARY)
    qv.scanFile.argtypes = [ctypes.c_char_p]
    qv.scanFile.restype = ctypes.POINTER(QV_NodeList)
    qv.markNodeForFetch.argtypes = [ctypes.POINTER(QV_NodeList), ctypes.c_char_p]
    qv.fetchMarkedNodeData.argtypes = [ctypes.POINTER(QV_NodeList)]
    qv.findNode.argtypes = [ctypes.POINTER(QV_NodeList), ctypes.c_char_p]
    qv.findNode.restype = ctypes.POINTER(QV_Node)
    qv.destroyNodeList.argtypes = [ctypes.POINTER(QV_NodeList)]
    qv.destroyNodeList.restype = None
    return qv


class CtypesCaller(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        subprocess.run([QVSAMPLE, "write"], cwd=self.dir.name, check=True,
                       capture_output=True)
        self.path = os.path.join(self.dir.name, "tesk_image_file.hdf")

    def tearDown(self):
        self.dir.cleanup()

    def test_names_and_values(self):
        qv = load()
        qv.initialiseLibrary()
        qv.setDebugLevel(0)
        listing = qv.scanFile(self.path.encode())
        self.assertTrue(listing)
        try:
            nodes = listing.contents
            names = [nodes.nodes[i].contents.name.decode() for i in range(nodes.nodeCount)]
            kinds = [nodes.nodes[i].contents.kind for i in range(nodes.nodeCount)]
            self.assertEqual(names, ["/PRODUCT_ID", "/TeskInfoObject", "/data", "/info"])
            self.assertEqual(kinds, [0, 3, 2, 2])

            self.assertEqual(qv.markNodeForFetch(listing, b"/data"), 1)
            self.assertEqual(qv.fetchMarkedNodeData(listing), 1)
            node = qv.findNode(listing, b"/data").contents
            self.assertEqual(node.format, b"float")
            self.assertEqual(list(node.dims[:node.ndims]), [10, 10])
            values = (ctypes.c_float * 100).from_address(node.data)
            with h5py.File(self.path, "r") as f:
                expected = f["/data"][()]
            numpy.testing.assert_array_equal(numpy.array(values).reshape(10, 10), expected)
            self.assertEqual(list(values), [float(i) for i in range(100)])
        finally:
            qv.destroyNodeList(listing)

    def test_missing_file_gives_no_list(self):
        qv = load()
        qv.initialiseLibrary()
        self.assertFalse(qv.scanFile(os.path.join(self.dir.name, "missing.h5").encode()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

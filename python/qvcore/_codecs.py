"""zarr codecs for the HDF5 filters numcodecs has none of: LZ4 in HDF5's
framing, bitshuffle, LZF, szip, and the Fletcher-32 sum. Each undoes its
filter through the library's own decoder, so that a chunk decodes to the
bytes the library's reads give; a cut or spoiled chunk raises ValueError.

The chunk references (qvshow -r) name them by their ids, "qvcore.lz4h5"
and the others; numcodecs finds them through the package's entry points,
with no import of qvcore."""
import ctypes

import numpy
from numcodecs.abc import Codec

from . import _library


class _LibraryFilter(Codec):
    """One HDF5 filter, described as HDF5 recorded it: its id, its values,
    the element size and the bytes it decodes to."""

    def __init__(self, filter, values=(), elementsize=1, nbytes=0):
        self.filter = int(filter)
        self.values = [int(v) for v in values]
        self.elementsize = int(elementsize)
        self.nbytes = int(nbytes)

    def get_config(self):
        return {"id": self.codec_id, "filter": self.filter, "values": list(self.values),
                "elementsize": self.elementsize, "nbytes": self.nbytes}

    def encode(self, buf):
        raise NotImplementedError(f"{self.codec_id} only decodes chunks HDF5 stored")

    def _decoded_bytes(self, stored):
        return self.nbytes

    def decode(self, buf, out=None):
        stored = numpy.ascontiguousarray(numpy.frombuffer(memoryview(buf).cast("B"),
                                                          dtype=numpy.uint8))
        size = self._decoded_bytes(stored)
        if size < 0:
            raise ValueError(f"{self.codec_id}: a chunk of {stored.size} bytes is too short")
        decoded = numpy.empty(size, dtype=numpy.uint8)
        values = (ctypes.c_uint * max(len(self.values), 1))(*self.values)
        # Bytes in, bytes out, with no HDF5 call and no library state: the
        # lock is not taken, so that Dask's threads decode side by side.
        done = _library.LIB.decodeFilteredChunk(self.filter, values, len(self.values),
                                                self.elementsize, stored.ctypes.data,
                                                stored.size, decoded.ctypes.data, size)
        if done != size:
            raise ValueError(f"{self.codec_id}: the chunk of {stored.size} bytes is damaged")
        if out is not None:
            target = numpy.frombuffer(memoryview(out).cast("B"), dtype=numpy.uint8)
            target[...] = decoded
            return out
        return decoded


class Lz4H5(_LibraryFilter):
    codec_id = "qvcore.lz4h5"


class Bitshuffle(_LibraryFilter):
    codec_id = "qvcore.bitshuffle"


class Lzf(_LibraryFilter):
    codec_id = "qvcore.lzf"


class Szip(_LibraryFilter):
    codec_id = "qvcore.szip"


class Fletcher32(_LibraryFilter):
    """Checks the sum HDF5 appended and drops its 4 bytes."""
    codec_id = "qvcore.fletcher32"

    def _decoded_bytes(self, stored):
        return stored.size - 4

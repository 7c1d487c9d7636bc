"""qvcore.to_dask: a dataset as a Dask array, each block one slab read.

Dask is imported when called, so that the module imports without it."""
import os

import numpy

from ._objects import Dataset, File

# About how large a block grows when stored chunks are merged into it, or
# a contiguous field is cut into rows.
BLOCK_BYTES = 128 << 20


def _rows(dataset):
    """Blocks of whole rows (along the first dimension) of about
    BLOCK_BYTES."""
    shape = dataset.shape
    row_bytes = dataset.dtype.itemsize
    for extent in shape[1:]:
        row_bytes *= extent
    rows = max(1, BLOCK_BYTES // max(1, row_bytes))
    return (min(rows, shape[0]),) + tuple(shape[1:])


def default_chunks(dataset):
    """The blocks of to_dask when none are asked for: the stored chunks
    merged up to about BLOCK_BYTES (whole multiples of them), or rows of
    about that much for a field not chunked."""
    from dask.array.core import normalize_chunks  # pylint: disable=import-outside-toplevel
    shape = dataset.shape
    if not shape:
        return ()
    if dataset.chunks is None:
        return normalize_chunks(_rows(dataset), shape, dtype=dataset.dtype)
    return normalize_chunks("auto", shape, limit=BLOCK_BYTES, dtype=dataset.dtype,
                            previous_chunks=dataset.chunks)


def _token(dataset):
    status = os.stat(dataset.filename)
    return (os.path.realpath(dataset.filename), dataset.name, status.st_ino, status.st_size,
            status.st_mtime_ns)


def to_dask(path_or_dataset, name=None, chunks=None, isolated=None):
    """The dataset (a Dataset, or the dataset called name in the file at
    path) as a dask.array.Array. Its blocks follow the stored chunks,
    merged up to about 128 MiB (a field not chunked: rows of about 128
    MiB), or chunks, as dask.array.from_array takes them. Each block is one
    slab read (decoded on every core) when computed; the array holds no
    HDF5 handle and pickles as the file's path and the dataset's name, so
    that it works on Dask's threaded scheduler (one read runs at a time)
    and on dask.distributed's worker processes, each reading its own
    blocks. Raises QvError as open and indexing do.

    isolated=True reads every block in the reading programs' sealed child
    (see qvcore.open), for files from outside; a Dataset of a File opened
    with isolated=True is read so unless isolated=False is given."""
    import dask.array  # pylint: disable=import-outside-toplevel
    from dask.base import tokenize  # pylint: disable=import-outside-toplevel
    if isinstance(path_or_dataset, Dataset):
        dataset = path_or_dataset
        if isolated is not None and bool(isolated) != dataset.isolated:
            dataset = File(dataset.filename, isolated)[dataset.name]
    else:
        if name is None:
            raise TypeError("to_dask of a path needs the dataset's name")
        dataset = File(path_or_dataset, bool(isolated))[name]
        if not isinstance(dataset, Dataset):
            raise TypeError("'%s' is not a dataset" % name)
    blocks = default_chunks(dataset) if chunks is None else chunks
    return dask.array.from_array(dataset, chunks=blocks, lock=False, asarray=False,
                                 fancy=False, name="qvcore-" + tokenize(*_token(dataset), dataset.isolated, blocks),
                                 meta=numpy.empty((0,) * dataset.ndim, dtype=dataset.dtype))

"""qvcore for Python: HDF5 fields into NumPy at the library's speed.

    import qvcore
    for node in qvcore.listing("file.h5"):
        print(node.name, node.kind, node.format, node.dims)
    data = qvcore.read("file.h5", "/data")          # numpy.ndarray
    units = qvcore.attributes("file.h5", "/data")   # {"units": array(b'K', dtype='|S2')}

Files and datasets, read as NumPy arrays are indexed:

    with qvcore.open("file.h5") as f:        # one scan; the listing is kept
        d = f["/grid/t2m"]                   # a Dataset (f["grid"]["t2m"] too)
        d.shape, d.dtype, d.chunks, d.compression, d.fillvalue, dict(d.attrs)
        d[10, ::2], d[-4:, ..., ::-3]        # only the chunks touched are read
    x = qvcore.to_dask(d)                    # a dask.array.Array, a block a slab
    xarray.open_dataset("file.nc", engine="qvcore", chunks={})

Chunk references (qvshow -r refs.json file.h5) read by zarr, with no HDF5:

    group = zarr.open(qvcore.references("refs.json"), mode="r")

Writing: a new file of arrays, deflated on every core, put in place whole:

    qvcore.write("out.h5", {"/grid/t2m": t2m}, level=6, chunks=None,
                 shuffle=False, attrs={"/grid/t2m": {"units": "K"}})

Files from outside (uploads, shared notebooks, ingest pipelines): read them
as the reading programs do, in their sealed child, so that a file made to
crash HDF5 or to exhaust the CPU or memory raises QvError and the
interpreter goes on:

    qvcore.read("upload.h5", "/data", isolated=True)
    with qvcore.open("upload.h5", isolated=True) as f:   # listed there too
        f["/data"][::4]
    qvcore.to_dask(f["/data"])                           # isolated blocks
    xarray.open_dataset("upload.nc", engine="qvcore", isolated=True)

No object holds an HDF5 handle between calls; objects pickle as the file's
path and their name, so they travel to Dask's worker processes.

Every call raises QvError, whose text names the file and the field and
carries the library's reason: also a KeyError for a name the file does not
hold, and an OSError (errno, filename) for a file that cannot be opened.
Nothing is printed.

Threads: any thread may call the module, and several may call it at once.
The library is not safe for concurrent calls (its state is process-wide, and
it calls HDF5), so the module lets one call into it at a time: a second
thread reading another file waits until the first call returns. While a
call runs, the GIL is released, so the process's other Python threads go
on; and each read decodes compressed chunks on every core (OMP_NUM_THREADS
sets how many). The arrays returned are the caller's own, and are as safe
across threads as any NumPy array.
"""
from ._attributes import attributes
from ._dask import to_dask
from ._errors import QvError
from ._listing import Filter, Node, listing
from ._objects import Attributes, Dataset, Datatype, File, Group, open
from ._read import read
from ._references import References, references
from ._write import write

__all__ = ["Attributes", "Dataset", "Datatype", "File", "Filter", "Group", "Node", "QvError",
           "References", "attributes", "listing", "open", "read", "references", "to_dask",
           "write"]

"""qvcore.to_dask: blocks that follow the stored chunks, each equal to
h5py's reading of it, on the threaded scheduler and on worker processes."""
import h5py
import numpy as np
import pytest

import qvcore

dask_array = pytest.importorskip("dask.array")


@pytest.fixture(scope="module")
def fields(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("dask") / "fields.h5")
    rng = np.random.default_rng(3)
    with h5py.File(path, "w") as f:
        f.create_dataset("chunked", data=rng.standard_normal((37, 50)).astype("<f4"),
                         chunks=(8, 20), compression="gzip", shuffle=True)
        f.create_dataset("contiguous", data=np.arange(24 * 5, dtype=">i8").reshape(24, 5))
        f.create_dataset("scalar", data=np.float64(1.25))
    return path


def test_blocks_follow_the_stored_chunks_and_equal_h5py(fields, monkeypatch):
    with h5py.File(fields, "r") as theirs:
        truth = theirs["chunked"][()]
    # Small enough at the package's block size to be one block.
    assert qvcore.to_dask(fields, "/chunked").chunks == ((37,), (50,))
    monkeypatch.setattr(qvcore._dask, "BLOCK_BYTES", 8 * 20 * 4 * 4)
    x = qvcore.to_dask(fields, "/chunked")
    # Whole stored chunks to a block, within the block size; edge blocks as
    # the field ends.
    for blocks, stored in zip(x.chunks, (8, 20)):
        assert all(extent % stored == 0 for extent in blocks[:-1]), x.chunks
    assert max(x.chunks[0]) * max(x.chunks[1]) * 4 <= qvcore._dask.BLOCK_BYTES
    assert x.numblocks != (1, 1)
    assert x.dtype == np.dtype("<f4")
    for index in np.ndindex(*x.numblocks):
        block = x.blocks[index].compute(scheduler="sync")
        rows, columns = (slice(sum(c[:i]), sum(c[:i + 1])) for c, i in zip(x.chunks, index))
        np.testing.assert_array_equal(block, truth[rows, columns])
    np.testing.assert_allclose(x.mean().compute(scheduler="threads"), truth.mean(), rtol=1e-6)


def test_chunks_as_dask_takes_them_and_fields_without_chunks(fields, monkeypatch):
    f = qvcore.open(fields)
    x = qvcore.to_dask(f["chunked"], chunks=(10, 25))
    assert x.chunks == ((10, 10, 10, 7), (25, 25))
    monkeypatch.setattr(qvcore._dask, "BLOCK_BYTES", 5 * 8 * 7)
    y = qvcore.to_dask(f["contiguous"])
    assert y.chunks == ((7, 7, 7, 3), (5,))
    with h5py.File(fields, "r") as theirs:
        np.testing.assert_array_equal(y.compute(), theirs["contiguous"][()])
    assert qvcore.to_dask(f["scalar"]).compute() == 1.25
    with pytest.raises(TypeError):
        qvcore.to_dask(fields)


def test_a_sum_on_worker_processes(fields):
    distributed = pytest.importorskip("distributed")
    with h5py.File(fields, "r") as theirs:
        truth = theirs["chunked"][()].astype(np.float64).sum()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        x = qvcore.to_dask(fields, "/chunked", chunks=(8, 20)).astype(np.float64)
        assert client.compute(x.sum()).result() == pytest.approx(truth, rel=1e-9)

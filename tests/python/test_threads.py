"""Threads: several threads reading at once, each getting its own file's
values, HDF5 quiet on every thread, nothing left open."""
import os
import subprocess
import sys
import threading

import h5py
import numpy as np

import qvcore


def write_field(path, seed):
    values = np.random.default_rng(seed).standard_normal((64, 500)).astype("<f4")
    with h5py.File(path, "w") as f:
        d = f.create_dataset("data", data=values, chunks=(8, 100), compression="gzip",
                             shuffle=True)
        d.attrs["seed"] = np.int32(seed)
    return values


def run_threads(work, count):
    errors = []

    def guarded(i):
        try:
            work(i)
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_two_threads_read_different_files_at_once(tmp_path, open_objects, capfd):
    paths = [str(tmp_path / ("field%d.h5" % i)) for i in range(2)]
    expected = [write_field(path, i + 1) for i, path in enumerate(paths)]
    start = threading.Barrier(2)

    def work(i):
        start.wait()
        for _ in range(20):
            np.testing.assert_array_equal(qvcore.read(paths[i], "/data"), expected[i])
            assert qvcore.attributes(paths[i], "/data")["seed"][()] == i + 1
            assert [n.name for n in qvcore.listing(paths[i])] == ["/data", "/data/seed"]

    run_threads(work, 2)
    assert capfd.readouterr() == ("", "")


def test_failures_on_other_threads_print_nothing_and_keep_their_reasons(tmp_path, capfd):
    path = str(tmp_path / "field.h5")
    write_field(path, 5)
    start = threading.Barrier(4)

    def work(i):
        start.wait()
        for _ in range(10):
            try:
                qvcore.read(path, "/data/none%d" % i)
            except qvcore.QvError as error:
                assert error.reason == "Could not locate node '/data/none%d'" % i
            else:
                raise AssertionError("no error")
            assert qvcore.read(path, "/data/seed")[()] == 5

    run_threads(work, 4)
    assert capfd.readouterr() == ("", "")


def test_reading_beside_h5py_on_another_thread(tmp_path):
    paths = [str(tmp_path / ("field%d.h5" % i)) for i in range(2)]
    expected = [write_field(path, i + 10) for i, path in enumerate(paths)]

    def work(i):
        for _ in range(10):
            if i == 0:
                np.testing.assert_array_equal(qvcore.read(paths[0], "/data"), expected[0])
            else:
                with h5py.File(paths[1], "r") as f:
                    np.testing.assert_array_equal(f["data"][...], expected[1])

    run_threads(work, 2)


def test_loading_leaves_the_environment_as_it_was():
    """The module makes its OpenMP workers wait passively as it loads the
    library, but leaves OMP_WAIT_POLICY unset behind it, and a policy the
    user chose in place."""
    show = "import os, qvcore; print(os.environ.get('OMP_WAIT_POLICY'))"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qvcore.__file__)))
    env.pop("OMP_WAIT_POLICY", None)
    for chosen, shown in ((None, "None"), ("active", "active")):
        if chosen is not None:
            env["OMP_WAIT_POLICY"] = chosen
        result = subprocess.run([sys.executable, "-c", show], env=env, capture_output=True,
                                text=True, check=True)
        assert (result.stdout, result.stderr) == (shown + "\n", "")

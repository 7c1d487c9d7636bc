"""xarray.open_dataset(..., engine="qvcore") equal to engine="h5netcdf" on
netCDF-4 files from ncgen and on h5py files with dimension scales, with and
without chunks=."""
import os
import subprocess

import h5py
import numpy as np
import pytest

xarray = pytest.importorskip("xarray")
pytest.importorskip("h5netcdf")

CDL = """netcdf weather {
dimensions:
  time = UNLIMITED ; lat = 6 ; lon = 8 ; nchar = 4 ;
variables:
  double time(time) ; time:units = "hours since 2000-01-01" ;
  float lat(lat) ; lat:units = "degrees_north" ;
  float lon(lon) ;
  short t2m(time, lat, lon) ; t2m:scale_factor = 0.01 ; t2m:add_offset = 273.15 ;
    t2m:_FillValue = -32767s ; t2m:units = "K" ; t2m:_ChunkSizes = 1, 3, 4 ;
    t2m:_DeflateLevel = 4 ; t2m:_Shuffle = "true" ;
  string station(lat) ; station:long_name = "station names" ;
  char code(lon, nchar) ;
  int count ;
  :title = "test" ; :version = 3 ; :levels = 1, 2, 3 ;
data:
  time = 0, 6, 12 ;
  lat = 0, 1, 2, 3, 4, 5 ;
  lon = 0, 1, 2, 3, 4, 5, 6, 7 ;
  t2m = %s ;
  station = "a", "bb", "", "dddd", "e", "ff" ;
  code = "ab", "cd", "ef", "gh", "ij", "kl", "mn", "op" ;
  count = 5 ;
group: sub {
  dimensions: n = 3 ;
  variables: double v(n, lat) ; v:long_name = "sub var" ;
  data: v = %s ;
}
}
"""


@pytest.fixture(scope="module")
def netcdf(tmp_path_factory):
    where = tmp_path_factory.mktemp("xarray")
    values = [str(v) for v in range(3 * 6 * 8)]
    values[47] = "-32767"
    cdl = where / "weather.cdl"
    cdl.write_text(CDL % (", ".join(values), ", ".join(str(v) for v in range(18))))
    path = str(where / "weather.nc")
    # ncgen is not built with the sanitizers: their runtimes, preloaded into
    # this interpreter, are not handed on to it.
    plain = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    subprocess.run(["ncgen", "-4", "-o", path, str(cdl)], check=True, env=plain)
    return path


@pytest.fixture(scope="module")
def scales(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("scales") / "scales.h5")
    with h5py.File(path, "w") as f:
        f["x"] = np.arange(4.0)
        f["y"] = np.arange(3.0)
        f["x"].make_scale("x")
        f["y"].make_scale("y")
        t = f.create_dataset("t", data=np.arange(12.0).reshape(3, 4), chunks=(2, 2))
        t.dims[0].attach_scale(f["y"])
        t.dims[1].attach_scale(f["x"])
        t.attrs["units"] = "K"
        f["plain"] = np.arange(10).reshape(2, 5)
        f.create_group("g")["inner"] = np.arange(7, dtype="u2")
    return path


CASES = [("netcdf", {}), ("netcdf", {"group": "sub"}), ("scales", {}), ("scales", {"group": "g"})]


@pytest.mark.parametrize("fixture,options", CASES)
@pytest.mark.parametrize("chunks", [None, {}])
@pytest.mark.parametrize("isolated", [False, True])
def test_equal_to_h5netcdf(request, fixture, options, chunks, isolated):
    path = request.getfixturevalue(fixture)
    # h5netcdf's files are closed at the end, so that no HDF5 object of
    # theirs outlives the test.
    with xarray.open_dataset(path, engine="h5netcdf", phony_dims="sort", **options) as theirs, \
            xarray.open_dataset(path, engine="qvcore", chunks=chunks, isolated=isolated,
                                **options) as ours:
        _assert_equal(ours, theirs)


def _assert_equal(ours, theirs):
    # The variables come in listing order (by name), h5netcdf's in HDF5's
    # order of the group (of creation, where the file tracks it).
    assert dict(ours.dims) == dict(theirs.dims)
    assert sorted(ours.variables) == sorted(theirs.variables)
    xarray.testing.assert_identical(ours.load(), theirs.load())
    for name in ours.variables:
        assert ours[name].dtype == theirs[name].dtype, name


def test_lazy_until_loaded_and_dask_with_chunks(netcdf):
    with xarray.open_dataset(netcdf, engine="qvcore", chunks={"time": 1}) as ours, \
            xarray.open_dataset(netcdf, engine="h5netcdf") as theirs, \
            xarray.open_dataset(netcdf, engine="qvcore") as lazy:
        assert ours["t2m"].chunks == ((1, 1, 1), (6,), (8,))
        xarray.testing.assert_identical(ours["t2m"].mean("time").compute(),
                                        theirs["t2m"].mean("time"))
        assert not lazy["t2m"].variable._in_memory
        np.testing.assert_array_equal(lazy["t2m"][1, 2:4, ::3].values,
                                      theirs["t2m"][1, 2:4, ::3])

#!/usr/bin/python3
"""Writes the real-looking netCDF-4 file whose report docs/report.png shows,
and that picture: a small reanalysis-like file made with xarray and
h5netcdf (packed 2 m temperature with its scales, sea surface temperature
with land as missing values, a station series), reported by qvshow -H and
rendered by headless Chromium.

    docs/make_report_example.py QVSHOW OUTDIR"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import xarray as xr


def write_file(path):
    lat = np.linspace(90, -90, 181)
    lon = np.arange(0, 360, 1.0)
    time = np.array(["2024-07-01T00", "2024-07-01T06", "2024-07-01T12", "2024-07-01T18"],
                    dtype="datetime64[ns]")
    la, lo = np.meshgrid(np.radians(lat), np.radians(lon), indexing="ij")
    base = 288 + 30 * np.cos(la) ** 2 - 25 * np.sin(la) ** 4 + 4 * np.sin(3 * lo) * np.cos(la)
    t2m = np.stack([base + 3 * np.sin(lo + k * np.pi / 2) * np.cos(la) for k in range(4)])
    land = (np.sin(2 * lo) * np.cos(3 * la) > 0.35) | (np.abs(lat)[:, None] > 78)
    sst = np.where(land, np.nan, base - 2.0)
    hours = np.arange(24 * 31)
    station = 15 + 8 * np.sin(2 * np.pi * hours / 24) + 3 * np.sin(2 * np.pi * hours / (24 * 9))
    ds = xr.Dataset(
        {"t2m": (("time", "latitude", "longitude"), t2m.astype("f4"),
                 {"units": "K", "long_name": "2 metre temperature"}),
         "sst": (("latitude", "longitude"), sst[None].repeat(1, 0)[0].astype("f4"),
                 {"units": "K", "long_name": "Sea surface temperature"}),
         "station_t": (("hour",), station.astype("f4"),
                       {"units": "degC", "long_name": "Temperature at the station"})},
        coords={"latitude": ("latitude", lat, {"units": "degrees_north"}),
                "longitude": ("longitude", lon, {"units": "degrees_east"}),
                "time": time, "hour": hours},
        attrs={"Conventions": "CF-1.8", "title": "Reanalysis sample, 1 July 2024",
               "institution": "qvcore examples"})
    encoding = {
        "t2m": {"dtype": "int16", "scale_factor": 0.002, "add_offset": 280.0,
                "_FillValue": -32767, "zlib": True, "complevel": 4, "shuffle": True,
                "chunksizes": (1, 181, 360)},
        "sst": {"zlib": True, "complevel": 4, "chunksizes": (91, 180), "_FillValue": np.nan},
        "station_t": {"zlib": True, "chunksizes": (744,)},
    }
    ds.to_netcdf(path, engine="h5netcdf", encoding=encoding)


def main():
    qvshow, outdir = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    try:
        path = os.path.join(work, "era5_sample.nc")
        write_file(path)
        report = os.path.join(work, "report.html")
        subprocess.run([qvshow, "-H", report, "era5_sample.nc"], cwd=work, check=True)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                        "--user-data-dir=" + os.path.join(work, "profile"),
                        "--hide-scrollbars", "--window-size=1100,2400",
                        "--screenshot=" + os.path.join(outdir, "report.png"),
                        "file://" + report], check=True, capture_output=True)
        shutil.copy(report, os.path.join(outdir, "report-example.html"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

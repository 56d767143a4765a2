"""korvandelite.expose: the tracks a radiation field leaves on a detector (as `korvandelite expose`)."""

import csv
import io
import json
import os
from dataclasses import dataclass

import numpy as np

from . import _core

__all__ = ["expose", "ExposureResult", "read_exposure"]

TRACK_COLUMNS = ("nuclide", "origin", "x_cm", "y_cm", "energy_MeV", "angle_deg", "azimuth_deg",
                 "major_axis_um", "minor_axis_um", "depth_um")


@dataclass
class ExposureResult:
    """An exposure: exposure.json as a dict, the listed tracks, the histograms and a sample
    of the alphas reaching the face, each a NumPy structured array."""

    summary: dict          # exposure.json: calibration_factor (value, sigma, unit, by_nuclide, by_origin), ...
    tracks: np.ndarray     # tracks.csv: one record per listed track
    histograms: np.ndarray  # histograms.csv: one record per bin
    arrivals: np.ndarray   # arrivals.csv: alphas reaching the face, counted (True) or not

    @property
    def calibration_factor(self):
        return self.summary["calibration_factor"]["value"]

    @property
    def calibration_factor_sigma(self):
        return self.summary["calibration_factor"]["sigma"]


def _plain(value):
    """NumPy numbers and arrays as the plain values json takes."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    raise ValueError(f"config: {value!r} is not a number, string, list or table")


def _table(text, strings):
    """CSV text as a structured array: the `strings` columns as text, the others as numbers
    (an empty field NaN), booleans from 0/1 for a column named counted."""
    rows = list(csv.reader(io.StringIO(text)))
    header, rows = rows[0], rows[1:]
    kinds = []
    for k, name in enumerate(header):
        if name in strings:
            kinds.append(f"U{max([len(r[k]) for r in rows] + [1])}")
        elif name == "counted":
            kinds.append("?")
        else:
            kinds.append("f8")
    records = np.zeros(len(rows), dtype=list(zip(header, kinds)))
    for i, row in enumerate(rows):
        records[i] = tuple(t if kind.startswith("U") else (t == "1") if kind == "?" else
                           (float(t) if t != "" else np.nan) for kind, t in zip(kinds, row))
    return records


def _tracks(columns):
    n = len(columns["nuclide"])
    width = lambda name: max([len(t) for t in columns[name]] + [1])
    dtype = [("nuclide", f"U{width('nuclide')}"), ("origin", f"U{width('origin')}")] + \
            [(name, "f8") for name in TRACK_COLUMNS[2:]]
    records = np.zeros(n, dtype=dtype)
    for name in TRACK_COLUMNS:
        records[name] = columns[name]
    return records


def expose(config, out=None, histories=1_000_000, seed=1, threads=0):
    """The response of a detector to a radiation field, as `korvandelite expose`: `config` is
    the path of an EXPOSURE.toml or a dict of the same shape ({"detector": {...}, "source":
    [{...}, ...], ...}). Returns an ExposureResult: the summary (exposure.json's dict) and the
    tables as NumPy structured arrays (`tracks` with tracks.csv's columns). Nothing is written
    unless `out` names a folder (made when missing). Computed on `threads` cores (0: all)
    without the GIL; the forward table is cached as for invert."""
    if isinstance(config, (str, os.PathLike)):
        text, is_json = os.fspath(config), False
    else:
        text, is_json = json.dumps(config, default=_plain), True
    values = _core.expose(text, is_json, int(histories), int(seed), int(threads),
                          None if out is None else os.fspath(out))
    return ExposureResult(summary=json.loads(values["summary"]), tracks=_tracks(values["tracks"]),
                          histograms=_table(values["histograms"], ("nuclide", "quantity")),
                          arrivals=_table(values["arrivals"], ("nuclide", "origin")))


def read_exposure(folder):
    """An exposure folder (exposure.json, tracks.csv, histograms.csv, arrivals.csv) as an
    ExposureResult."""
    def text(name):
        return _core.read_input_text(os.path.join(os.fspath(folder), name))
    return ExposureResult(summary=json.loads(text("exposure.json")),
                          tracks=_table(text("tracks.csv"), ("nuclide", "origin")),
                          histograms=_table(text("histograms.csv"), ("nuclide", "quantity")),
                          arrivals=_table(text("arrivals.csv"), ("nuclide", "origin")))

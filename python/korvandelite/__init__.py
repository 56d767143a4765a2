"""Korvandelite from Python: etched alpha-particle tracks in solid-state nuclear track detectors.

    import korvandelite as kv
    track = kv.run(energy=5.0, time=7.0, vb=1.2, angle=60)
    print(track.major_axis_um, track.minor_axis_um, track.depth_um)
    solutions = kv.invert(major=15.57, minor=10.33, time=5.0, vb=1.5)  # the particles that make it

Lengths in um, times in h, energies in MeV, etch rates in um/h, angles in degrees from the
detector surface (90 is perpendicular). Bad input raises ValueError with the command line's
message.
"""

import csv
import io
import json
import os
from collections.abc import Mapping
from dataclasses import dataclass, field

import numpy as np

from . import _core
from .readers import read_cells, read_outline, read_profile, read_wall_points

__all__ = ["run", "sweep", "invert", "fit", "etch_rate_ratio", "RunResult", "read_profile", "read_outline",
           "read_wall_points", "read_cells"]


def _text(value):
    """A number as the text the command line would take: the shortest that reads back."""
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{value!r} is not a number")
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        return repr(float(value))
    if isinstance(value, str):
        return value
    raise ValueError(f"{value!r} is not a number")


def _list(values):
    """Several values as one comma list, as the command line takes them."""
    if isinstance(values, str):
        return values
    if np.ndim(values) == 0:
        return _text(values)
    return ",".join(_text(v) for v in np.asarray(values).ravel().tolist())


def _options(detector, law, constants, planes, points, fineness, **values):
    """The options of `korvandelite run` (or sweep) for these arguments: --name=value each,
    so that a negative value stays a value."""
    options = [f"--detector={detector}"]
    if law is not None and str(detector) in ("C", "c"):
        options.append(f"--law={_text(law)}")
    if constants is not None:
        options.append(f"--constants={_list(constants)}")
    for name, value in values.items():
        if value is not None:
            options.append(f"--{name}={value}")
    options += [f"--planes={_text(planes)}", f"--points={_text(points)}", f"--fineness={_text(fineness)}"]
    return options


@dataclass
class RunResult:
    """One run: the numbers of the result line and JSON, and the records of the files."""

    flag: int                 # 1 a track developed, -1 none
    outcome: str              # "developed" or why no track developed
    major_axis_um: float
    minor_axis_um: float
    depth_um: float
    range_um: float           # from the range table
    critical_angle_deg: float
    etched_length_um: float   # on the walk's 0.001 um grid, as the JSON shows it
    etch_through_time_h: float  # the etchant's time along the whole range
    starts_below_original_surface: bool
    mean_brightness: float    # of the traced cells
    removed_layer_um: float   # bulk layer removed, as the run left it
    initial_surface_um: float  # height of the initial surface over the post-etched one
    path: np.ndarray          # 2 x 2: the particle's path in the profile's frame
    profile: np.ndarray       # N x 2, as TRACK_COORDINATES.DAT
    outline: np.ndarray       # N x 2, as Contour.dat
    wall_points: np.ndarray   # N x 3, as 3_D.DAT
    cells: np.ndarray         # M x 9, as BE.DAT: x1 y1 x2 y2 x3 y3 x4 y4 brightness
    points_per_intersection: int
    appearance: np.ndarray    # grey levels, row 0 at the top
    appearance_um_per_pixel: float
    appearance_extent: tuple  # (left, right, bottom, top) [um], for imshow's extent
    stopped: bool = False     # own constants that cannot work stopped the run
    over_etched: bool = False  # etched longer than etch_through_time_h: the tip rounded off
    stop_messages: list = field(default_factory=list)
    files: list = field(default_factory=list)
    console: str = ""
    options: list = field(default_factory=list)  # the equivalent options of `korvandelite run`

    @property
    def developed(self):
        return self.flag == 1


def run(detector="C", law=1, constants=None, energy=None, time=None, vb=None, angle=None,
        planes=10, points=20, fineness=2, out=None, pictures=("png", "svg"),
        appearance_pixels=800):
    """One track, as `korvandelite run`. Writes nothing unless `out` names a folder (made when
    missing); then the folder gets what `korvandelite run --out` leaves in it."""
    options = _options(detector, law, constants, planes, points, fineness,
                       energy=_scalar(energy), time=_scalar(time), vb=_scalar(vb), angle=_scalar(angle))
    if out is not None:
        options += [f"--out={os.fspath(out)}", "--pictures=" + (",".join(pictures) if pictures else "none")]
    values = _core.run(options, out is not None, int(appearance_pixels))
    return RunResult(**values, options=options)


def _scalar(value):
    return None if value is None else _text(value)


def sweep(energy, time, vb, angle, detector="C", law=1, constants=None, planes=5, points=10,
          fineness=2, optics=False, threads=0):
    """Track parameters over a grid, as `korvandelite sweep`: energy, time, vb and angle each a
    value, a list, range or array of values, or a "start:stop:step" text. Returns a NumPy
    structured array with the CSV's columns, one record per combination (energy outermost,
    angle fastest); pandas.DataFrame takes it as it is. Computed on `threads` cores (0: all)
    without holding the GIL."""
    options = _options(detector, law, constants, planes, points, fineness, energy=_list(energy),
                       time=_list(time), vb=_list(vb), angle=_list(angle))
    options.append(f"--threads={_text(threads)}")
    if optics:
        options.append("--optics")
    return _records(_core.sweep(options))


def _column_type(name, texts):
    if name in ("index", "branch"):
        return "i8"
    if name == "flag":
        return "i4"
    if name.startswith("starts_below") or name == "over_etched":
        return "?"
    # invert's results: the branch at an end of the search region
    if name == "at_bound":
        return "?"
    if name == "reason":
        return f"U{max([len(t) for t in texts] + [1])}"
    return "f8"


def _value(kind, text):
    if kind == "?":
        return text == "1"
    if kind.startswith("U"):
        return text
    if kind == "f8":
        return float(text) if text != "" else np.nan
    return int(text) if text != "" else -1  # a track without a solution has no branch


def _records(csv_text):
    """The CSV's rows as a structured array: numbers as numbers, an empty field as NaN."""
    rows = list(csv.reader(io.StringIO(csv_text)))
    header, rows = rows[0], rows[1:]
    kinds = [_column_type(name, [r[k] for r in rows]) for k, name in enumerate(header)]
    records = np.zeros(len(rows), dtype=list(zip(header, kinds)))
    for k, row in enumerate(rows):
        records[k] = tuple(_value(kind, text) for kind, text in zip(kinds, row))
    return records


def invert(major=None, minor=None, depth=None, sigma=0.1, sigma_depth=0.2, time=None, vb=None,
           law=1, constants=None, detector="C", energy_range=None, angle_range=None, fineness=None,
           measurements=None):
    """The energies and angles of incidence that make a measured opening, as `korvandelite
    invert`: major, minor (and depth) [um] of one track, etched `time` h at `vb` um/h, give a
    list of solution dicts (energy_MeV, angle_deg, energy_sigma_MeV, angle_sigma_deg,
    correlation, the 68 % bounds energy_lower_MeV, energy_upper_MeV, angle_lower_deg,
    angle_upper_deg, at_bound, notes, major_axis_um, minor_axis_um, depth_um, chi2; empty when
    nothing fits; a sigma or correlation the data do not give is None).
    `measurements` (a CSV path, a sequence of dicts, a mapping of columns, a structured array
    or a pandas DataFrame with the CSV's columns) gives many tracks instead: a structured array
    with the results CSV's columns, one record per solution (branch -1 and NaN values where a
    track has none). energy_range and angle_range are "LO:HI" texts or (lo, hi) pairs;
    fineness None is the command line's (3). The table of forward runs is kept under
    $XDG_CACHE_HOME/korvandelite; the computation runs on all cores without the GIL."""
    options = [f"--detector={detector}"]
    if law is not None and str(detector) in ("C", "c"):
        options.append(f"--law={_text(law)}")
    if constants is not None:
        options.append(f"--constants={_list(constants)}")
    values = dict(major=major, minor=minor, depth=depth, sigma=sigma, sigma_depth=sigma_depth,
                  time=time, vb=vb, fineness=fineness)
    for name, value in values.items():
        if value is not None:
            options.append(f"--{name.replace('_', '-')}={_text(value)}")
    for name, value in (("energy-range", energy_range), ("angle-range", angle_range)):
        if value is not None:
            options.append(f"--{name}={_range(value)}")
    if measurements is None:
        return json.loads(_core.invert(options + ["--json"], None))["solutions"]
    name, table = _measurements(measurements)
    return _records(_core.invert(options + [f"--measurements={name}", "--out=-"], table))


def fit(law, measurements, sigma=0.1, start=None, fit_vb=False):
    """The constants of law 1 or 2 (and with fit_vb one bulk etch rate) from calibration
    tracks of known energy and angle, as `korvandelite fit --json`: a dict with the JSON's
    fields (law, constants, uncertainties, correlation, chi2_per_dof, chi2, residuals,
    law_table, and bulk_etch_rate_um_per_h with its sigma when fit_vb). `measurements` as for
    invert, with the columns energy_MeV, angle_deg, etch_time_h, bulk_etch_rate_um_per_h,
    major_axis_um, minor_axis_um (a sweep's records have them); `start` the starting
    constants."""
    options = [f"--law={_text(law)}", f"--sigma={_text(sigma)}", "--json"]
    if start is not None:
        options.append(f"--start={_list(start)}")
    if fit_vb:
        options.append("--fit-vb")
    name, table = _measurements(measurements)
    return json.loads(_core.fit(options + [f"--measurements={name}"], table))


def _range(value):
    """A search region as LO:HI."""
    if isinstance(value, str):
        return value
    lo, hi = value
    return f"{_text(lo)}:{_text(hi)}"


def _measurements(measurements):
    """The --measurements name and, for records, the CSV text that stands for the file (its
    messages name "measurements"; row 2 is the first record)."""
    if isinstance(measurements, (str, os.PathLike)):
        return os.fspath(measurements), None
    return "measurements", _csv_text(*_columns(measurements))


def _columns(table):
    """The column names and the columns of records in any of the forms invert takes."""
    names = getattr(getattr(table, "dtype", None), "names", None)
    if names:  # a structured array, as sweep returns
        return list(names), [table[n].tolist() for n in names]
    if hasattr(table, "columns") or isinstance(table, Mapping):  # a DataFrame, or columns by name
        labels = list(table.columns) if hasattr(table, "columns") else list(table)
        columns = [np.asarray(table[k]).ravel().tolist() for k in labels]
        if len({len(c) for c in columns}) > 1:
            raise ValueError("measurements: the columns differ in length")
        return [str(k) for k in labels], columns
    rows = list(table)
    if not all(isinstance(r, Mapping) for r in rows):
        raise ValueError("measurements: a CSV path, records (dicts) or a table of columns is needed")
    names = list(dict.fromkeys(str(k) for r in rows for k in r))
    return names, [[r.get(n) for r in rows] for n in names]


def _csv_text(names, columns):
    """The records as the CSV the command line reads; None and NaN leave a field empty."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(names)
    writer.writerows(zip(*[[_field(v) for v in c] for c in columns]))
    return out.getvalue()


def _field(value):
    if value is None or (isinstance(value, (float, np.floating)) and np.isnan(value)):
        return ""
    if isinstance(value, (bool, np.bool_)):
        return "1" if value else "0"
    if isinstance(value, (int, float, np.integer, np.floating)):
        return _text(value)
    return str(value)


def etch_rate_ratio(y, law=1, constants=None, detector="C"):
    """V(y), the ratio of track to bulk etch rate at residual range y [um], of the law a run
    would use (detector "M" takes the second material's law)."""
    given = [] if constants is None else [float(c) for c in constants]
    return _core.etch_rate_ratio(str(detector), int(law), given, np.asarray(y, dtype=float))

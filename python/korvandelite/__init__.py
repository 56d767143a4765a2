"""Korvandelite from Python: etched alpha-particle tracks in solid-state nuclear track detectors.

    import korvandelite as kv
    track = kv.run(energy=5.0, time=7.0, vb=1.2, angle=60)
    print(track.major_axis_um, track.minor_axis_um, track.depth_um)
    solutions = kv.invert(major=15.57, minor=10.33, time=5.0, vb=1.5)  # the particles that make it

Lengths in um, times in h, energies in MeV, etch rates in um/h, angles in degrees from the
detector surface (90 is perpendicular). Every function takes the command line's defaults
(law 1, 10 planes of 20 points, fineness 2). Bad input raises ValueError with the command
line's message, naming the keyword (``vb``) where the command line names the option (``--vb``).
"""

import csv
import io
import json
import os
import re
import sys
from collections.abc import Mapping
from dataclasses import dataclass, field

import numpy as np

from . import _core
from .readers import read_cells, read_outline, read_profile, read_wall_points
from .exposure import ExposureResult, expose, read_exposure

__all__ = ["run", "sweep", "invert", "fit", "image", "etch_rate_ratio", "RunResult", "Solutions", "read_profile",
           "read_outline", "read_wall_points", "read_cells", "__version__"]

__version__ = _core.__version__

# An option of the command line in a message ("--vb: -1 is not above 0"), not a part of a path.
_OPTION = re.compile(r"(?<![\w/.-])--([a-z][a-z0-9-]*)")


def _keyword_message(message):
    """The command line's message with each option named by its keyword (--sigma-depth:
    sigma_depth)."""
    message = message.replace("missing options:", "missing arguments:")
    return _OPTION.sub(lambda m: m.group(1).replace("-", "_"), message)


def _calling(function, *args):
    """Calls the library; its ValueError comes back naming keywords instead of options."""
    try:
        return function(*args)
    except ValueError as error:
        raise ValueError(_keyword_message(str(error))) from None


def _text(value, name="value"):
    """A number as the text the command line would take: the shortest that reads back."""
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name}: {value!r} is not a number")
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        return repr(float(value))
    if isinstance(value, str):
        return value
    raise ValueError(f"{name}: {value!r} is not a number")


def _whole(value, name):
    """A count or a choice: an integral float (10.0, np.float64(10)) is the whole number it
    is; anything else goes to the command line's check as it is."""
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (str, int, float, np.integer, np.floating)):
        raise ValueError(f"{name}: {value!r} is not a whole number")
    return _text(value, name)


def _list(values, name="values"):
    """Several values as one comma list, as the command line takes them."""
    if isinstance(values, str):
        return values
    if np.ndim(values) == 0:
        return _text(values, name)
    flat = np.asarray(values).ravel().tolist()
    if not flat:
        raise ValueError(f"{name}: no values")
    return ",".join(_text(v, name) for v in flat)


def _options(detector, law, constants, planes, points, fineness, **values):
    """The options of `korvandelite run` (or sweep) for these arguments: --name=value each,
    so that a negative value stays a value."""
    options = [f"--detector={detector}"]
    if law is not None and str(detector) in ("C", "c"):
        options.append(f"--law={_whole(law, 'law')}")
    if constants is not None:
        options.append(f"--constants={_list(constants, 'constants')}")
    for name, value in values.items():
        if value is not None:
            options.append(f"--{name}={value}")
    options += [f"--planes={_whole(planes, 'planes')}", f"--points={_whole(points, 'points')}",
                f"--fineness={_whole(fineness, 'fineness')}"]
    return options


@dataclass(repr=False)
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

    def __repr__(self):
        if self.stopped:
            return f"RunResult(stopped: {' '.join(self.stop_messages)!r})"
        if not self.developed:
            return f"RunResult(flag={self.flag}, outcome={self.outcome!r})"
        return (f"RunResult(flag=1, major_axis_um={self.major_axis_um}, minor_axis_um={self.minor_axis_um}, "
                f"depth_um={self.depth_um}, {len(self.profile)} profile points, {len(self.wall_points)} wall "
                f"points, {len(self.cells)} cells)")


def run(detector="C", law=1, constants=None, energy=None, time=None, vb=None, angle=None,
        planes=10, points=20, fineness=2, out=None, pictures=("png", "svg"),
        appearance_pixels=800):
    """One track, as `korvandelite run`.

    Parameters (the defaults are the command line's):
        energy: alpha-particle energy [MeV], above 0 (required)
        time: etching time [h], above 0 (required)
        vb: bulk etch rate [um/h], above 0 (required)
        angle: incidence angle [degrees from the surface], in (0, 90] (required)
        detector: "C" CR-39 (default) or "M" the second material (its own law; law is ignored)
        law: CR-39 etch-rate law 1 to 5 (default 1), or "table:FILE": a CSV residual_range_um,V
            (a monotone cubic between its rows, held at the last row's V beyond them)
        constants: own constants of law 1 (A1..A5) or law 2 (A1..A4); None: the law's defaults
        planes: horizontal planes sampling the wall, at least 2 (default 10)
        points: points per plane, at least 2 (default 20)
        fineness: profile 1 very fine, 2 medium (default), 3 coarse
        out: a folder (made when missing) that gets what `korvandelite run --out` leaves in
            it; None (default): nothing is written
        pictures: picture formats written into `out` (default ("png", "svg"); () none)
        appearance_pixels: the longer side of the `appearance` image [pixels] (default 800)

    Returns a RunResult: the numbers of `run --json` [um, deg, h] and the records as arrays."""
    options = _options(detector, law, constants, planes, points, fineness,
                       energy=_scalar(energy, "energy"), time=_scalar(time, "time"), vb=_scalar(vb, "vb"),
                       angle=_scalar(angle, "angle"))
    if out is not None:
        options += [f"--out={_path_text(out)}", "--pictures=" + (",".join(pictures) if pictures else "none")]
    values = _calling(_core.run, options, out is not None, int(appearance_pixels))
    return RunResult(**values, options=options)


def _path_text(path):
    """A folder or file given as text, bytes or a path object, as the command line takes it."""
    return os.fsdecode(os.fspath(path))


def _scalar(value, name):
    return None if value is None else _text(value, name)


class _ProgressBar:
    """progress=True: the command line's bar, drawn on sys.stderr."""

    def __init__(self, stream=None):
        self.stream = stream or sys.stderr
        self.width = 0

    def __call__(self, stage, done, total, elapsed):
        line = _core.progress_line(stage, done, total, elapsed)
        self.stream.write("\r" + line + " " * max(0, self.width - len(line)))
        self.width = len(line)
        if total > 0 and done >= total:
            self.stream.write("\n")
            self.width = 0
        self.stream.flush()


def _progress(progress):
    """None or False: nothing; True: a bar on sys.stderr; a callable is called as
    progress(stage, done, total, elapsed_s) at most ten times a second (total 0 while not
    known, as for a fit's evaluations)."""
    if progress is None or progress is False:
        return None
    if progress is True:
        return _ProgressBar()
    if callable(progress):
        return progress
    raise ValueError("progress: True, False, None or a callable(stage, done, total, elapsed_s) is needed")


def sweep(energy, time, vb, angle, detector="C", law=1, constants=None, planes=10, points=20,
          fineness=2, optics=False, threads=0, progress=None):
    """Track parameters over a grid, as `korvandelite sweep`.

    Parameters (the defaults are the command line's):
        energy [MeV], time [h], vb [um/h], angle [degrees from the surface]: each a value, a
            list, range or array of values, or a "start:stop:step" text (stop included)
        detector: "C" CR-39 (default) or "M" the second material
        law: CR-39 etch-rate law 1 to 5 (default 1), or "table:FILE": a CSV residual_range_um,V
            (a monotone cubic between its rows, held at the last row's V beyond them)
        constants: own constants of law 1 or 2; None (default): the law's
        planes: horizontal planes, at least 2 (default 10)
        points: points per plane, at least 2 (default 20)
        fineness: profile 1 very fine, 2 medium (default), 3 coarse
        optics: also trace the light through every track: the mean_brightness column
            (default False)
        threads: cores to compute on (default 0: all), without holding the GIL
        progress: True for a bar on sys.stderr, or a callable(stage, done, total, elapsed_s)

    Returns a NumPy structured array with the CSV's columns, one record per combination
    (energy outermost, angle fastest); pandas.DataFrame takes it as it is."""
    options = _options(detector, law, constants, planes, points, fineness, energy=_list(energy, "energy"),
                       time=_list(time, "time"), vb=_list(vb, "vb"), angle=_list(angle, "angle"))
    options.append(f"--threads={_whole(threads, 'threads')}")
    if optics:
        options.append("--optics")
    return _records(_calling(_core.sweep, options, _progress(progress)))


def _column_type(name, texts):
    if name in ("index", "branch", "id", "cluster"):
        return "i8"
    # image's truth: the exposure's labels, the ids a track overlaps, and the border
    if name in ("nuclide", "origin", "overlaps"):
        return f"U{max([len(t) for t in texts] + [1])}"
    if name == "touches_border":
        return "?"
    if name == "flag":
        return "i4"
    if name.startswith("starts_below") or name == "over_etched":
        return "?"
    # invert's results: the branch at an end of the search region
    if name == "at_bound":
        return "?"
    # the reason, and columns of the input carried through that hold words (sample names)
    if name == "reason" or not all(_is_number(t) for t in texts if t != ""):
        return f"U{max([len(t) for t in texts] + [1])}"
    return "f8"


def _number(text):
    return float(text.replace("D", "E").replace("d", "e"))


def _is_number(text):
    try:
        _number(text)
    except ValueError:
        return False
    return True


def _value(kind, text):
    if kind == "?":
        return text == "1"
    if kind.startswith("U"):
        return text
    if kind == "f8":
        return _number(text) if text != "" else np.nan
    return int(text) if text != "" else -1  # a track without a solution has no branch


def _with_index(records, labels):
    """The records with their `index` (the row's position) as the labels of a DataFrame's own
    index, so that the results join back to it."""
    labels = np.asarray(labels)
    if labels.dtype.kind in "iu" and np.array_equal(labels, np.arange(len(labels))):
        return records
    kind = labels.dtype if labels.dtype.kind in "iuf" else object
    dtype = [(n, kind if n == "index" else records.dtype[n]) for n in records.dtype.names]
    out = np.empty(len(records), dtype=dtype)
    for n in records.dtype.names:
        out[n] = labels[records["index"]] if n == "index" else records[n]
    return out


def _records(csv_text):
    """The CSV's rows as a structured array: numbers as numbers, an empty field as NaN."""
    rows = list(csv.reader(io.StringIO(csv_text)))
    header, rows = rows[0], rows[1:]
    kinds = [_column_type(name, [r[k] for r in rows]) for k, name in enumerate(header)]
    records = np.zeros(len(rows), dtype=list(zip(header, kinds)))
    for k, row in enumerate(rows):
        records[k] = tuple(_value(kind, text) for kind, text in zip(kinds, row))
    return records


class Solutions(list):
    """The solutions of one measured track: a list of dicts, and `nearest` (the least chi2
    found, with its energy, angle and model axes) when the list is empty."""

    nearest = None

    def __repr__(self):
        if self or self.nearest is None:
            return list.__repr__(self)
        return f"Solutions([], nearest={self.nearest!r})"


def invert(major=None, minor=None, depth=None, sigma=0.1, sigma_depth=0.2, time=None, vb=None,
           law=1, constants=None, detector="C", energy_range=None, angle_range=None, fineness=None,
           measurements=None, strict=False, progress=None, depth_below_original=None):
    """The energies and angles of incidence that make a measured opening, as `korvandelite invert`.

    Parameters (the defaults are the command line's):
        major, minor: the measured axes of the opening [um] (one track); minor None where
            only the major axis was measured (a normal-incidence radius)
        depth: the measured depth below the post-etched surface [um], or None (default)
        depth_below_original: the depth below the original surface instead [um] (as most
            publications give it; the removed layer vb x time is taken off), or None (default)
        sigma: standard uncertainty of each axis [um] (default 0.1)
        sigma_depth: standard uncertainty of the depth [um] (default 0.2)
        time: etching time [h] (an etch_time_h column of `measurements` may give it)
        vb: bulk etch rate [um/h] (a bulk_etch_rate_um_per_h column may give it)
        law: CR-39 etch-rate law 1 to 5 (default 1), or "table:FILE": a CSV residual_range_um,V
            (a monotone cubic between its rows, held at the last row's V beyond them)
        constants: own constants of law 1 or 2; None (default): the law's
        detector: "C" CR-39 (default) or "M" the second material
        energy_range: "LO:HI" or (lo, hi) [MeV] (default 0.1 to the range table's last energy)
        angle_range: "LO:HI" or (lo, hi) [degrees] (default 0 to 90)
        fineness: of the forward track formation (default None: the command line's 3)
        measurements: many tracks instead of major/minor/depth: a CSV path, a sequence of
            dicts, a mapping of columns, a structured array or a pandas DataFrame with the
            CSV's columns
        strict: refuse the whole table for one row whose values do not fit (default False:
            that row gets its reason and the others are inverted)
        progress: True for a bar on sys.stderr while a forward table is built and the tracks
            are inverted, or a callable(stage, done, total, elapsed_s)

    One track gives a Solutions list of dicts (energy_MeV, angle_deg, energy_sigma_MeV,
    angle_sigma_deg, correlation, the 68 % bounds energy_lower_MeV, energy_upper_MeV,
    angle_lower_deg, angle_upper_deg, at_bound, notes, major_axis_um, minor_axis_um,
    depth_um, chi2; a sigma or correlation the data do not give is None); when nothing fits it
    is empty and its `nearest` gives the least chi2 found, as the command line prints it.
    Many tracks give a structured array with the results CSV's columns, one record per
    solution (branch -1 and NaN values where a track has none, model values
    model_major_axis_um, model_minor_axis_um, model_depth_um, then the input's own columns:
    track ids, sample names and the measured values; `index` is the row's label in a
    DataFrame's own index). The table of forward runs is
    kept under $XDG_CACHE_HOME/korvandelite; the computation runs on all cores without the GIL."""
    options = [f"--detector={detector}"]
    if law is not None and str(detector) in ("C", "c"):
        options.append(f"--law={_whole(law, 'law')}")
    if constants is not None:
        options.append(f"--constants={_list(constants, 'constants')}")
    values = dict(major=major, minor=minor, depth=depth, depth_below_original=depth_below_original,
                  sigma=sigma, sigma_depth=sigma_depth, time=time, vb=vb)
    for name, value in values.items():
        if value is not None:
            options.append(f"--{name.replace('_', '-')}={_text(value, name)}")
    if fineness is not None:
        options.append(f"--fineness={_whole(fineness, 'fineness')}")
    for name, value in (("energy_range", energy_range), ("angle_range", angle_range)):
        if value is not None:
            options.append(f"--{name.replace('_', '-')}={_range(value, name)}")
    shown = _progress(progress)
    if measurements is None:
        found = json.loads(_calling(_core.invert, options + ["--json"], None, shown))
        solutions = Solutions(found["solutions"])
        solutions.nearest = found.get("nearest")
        return solutions
    name, table = _measurements(measurements)
    if strict:
        options.append("--strict")
    records = _records(_calling(_core.invert, options + [f"--measurements={name}", "--out=-"], table, shown))
    if hasattr(measurements, "index") and hasattr(measurements, "columns"):  # a DataFrame
        records = _with_index(records, measurements.index)
    return records


def fit(law=1, measurements=None, sigma=0.1, start=None, fit_vb=False, progress=None, constants=None,
        table_nodes=None, smoothness=None, profile=False):
    """The constants of law 1 or 2 (and with fit_vb one bulk etch rate; the rate alone for
    laws 3 to 5 or with held constants), or the values of a law table, from calibration tracks
    of known energy and angle, as `korvandelite fit --json`.

    Parameters (the defaults are the command line's):
        law: 1 (default) to 5; laws 3 to 5 have no constants and need fit_vb; or "table:FILE":
            V fitted at the table's rows (or table_nodes)
        measurements: the calibration tracks, as for invert, with the columns energy_MeV,
            angle_deg, etch_time_h, bulk_etch_rate_um_per_h, major_axis_um, minor_axis_um (a
            field left empty: not measured) and optionally depth_um (below the post-etched
            surface) or depth_below_original_surface_um, and sigma_* (a sweep's records have
            them) (required)
        sigma: standard uncertainty of each axis [um] (default 0.1)
        start: the starting constants A1,... (default None: the law's defaults)
        fit_vb: fit one bulk etch rate for all tracks too (default False)
        progress: True for a bar of the evaluations on sys.stderr, or a
            callable(stage, done, total, elapsed_s)
        constants: constants of law 1 or 2 held while fit_vb fits the rate alone (default
            None: the constants are fitted)
        table_nodes: with a table law, the residual ranges [um] where V is fitted (default None:
            the table's rows)
        smoothness: with a table law, the weight of the penalty on the second differences of
            ln V (default None: 1)
        profile: True for the intervals of the fitted quantities from the profile of chi2
            (where it rises by 1 above its least; a local fit at each point, so slower)
            (default False)

    Returns a dict with the JSON's fields: law, constants, constants_held, uncertainties,
    at_bound (per fitted constant), correlation (an array), chi2_per_dof, chi2, and
    bulk_etch_rate_um_per_h with its sigma and bulk_etch_rate_at_bound when fit_vb; what the
    global search found: local_runs, evaluations, other_minima (a list of dicts: constants,
    chi2, law_differs, and bulk_etch_rate_um_per_h when fit_vb; the distinct minima within
    other_minima_delta_chi2 = 4 of the best) and minima_laws_differ (True when some other
    minimum's V(y) differs from the best fit's by more than their uncertainty);
    residuals and law_table (y_um, V, V_sigma: the 1 sigma band) are structured arrays, as
    sweep and invert return. With profile: constants_lower and constants_upper (arrays, NaN
    where chi2 did not rise by 1; a limit at the constant's bound is one-sided), and
    bulk_etch_rate_lower_um_per_h and bulk_etch_rate_upper_um_per_h with fit_vb. With a
    table law: table (residual_range_um, V, V_sigma, at_bound) instead of the constants and
    law_table, with smoothness, penalty, values, effective_parameters and dof."""
    if measurements is None:
        raise ValueError("missing arguments: measurements")
    options = [f"--law={_whole(law, 'law')}", f"--sigma={_text(sigma, 'sigma')}", "--json"]
    if start is not None:
        options.append(f"--start={_list(start, 'start')}")
    if fit_vb:
        options.append("--fit-vb")
    # held constants: the rate alone is fitted
    if constants is not None:
        options.append(f"--constants={_list(constants, 'constants')}")
    if table_nodes is not None:
        options.append(f"--table-nodes={_list(table_nodes, 'table_nodes')}")
    if smoothness is not None:
        options.append(f"--smoothness={_text(smoothness, 'smoothness')}")
    if profile:
        options.append("--profile")
    name, table = _measurements(measurements)
    result = json.loads(_calling(_core.fit, options + [f"--measurements={name}"], table, _progress(progress)))
    if result.get("correlation") is not None:
        result["correlation"] = np.array(result["correlation"], dtype=float)
    for limits in ("constants_lower", "constants_upper"):
        if limits in result:
            result[limits] = np.array([np.nan if v is None else v for v in result[limits]], dtype=float)
    result["residuals"] = _dict_records(result["residuals"])
    for rows in ("law_table", "table"):
        if rows in result:
            result[rows] = _dict_records(result[rows])
    return result


def _dict_records(rows):
    """JSON records (a list of dicts with the same keys) as a structured array: counts as
    integers, flags as booleans, None as NaN."""
    names = list(rows[0]) if rows else []
    kinds = []
    for name in names:
        values = [r[name] for r in rows]
        if all(isinstance(v, bool) for v in values):
            kinds.append("?")
        elif all(isinstance(v, int) and not isinstance(v, bool) for v in values):
            kinds.append("i8")
        else:
            kinds.append("f8")
    records = np.zeros(len(rows), dtype=list(zip(names, kinds)))
    for k, row in enumerate(rows):
        records[k] = tuple(np.nan if row[n] is None and kind == "f8" else row[n] for n, kind in zip(names, kinds))
    return records


def _range(value, name):
    """A search region as LO:HI."""
    if isinstance(value, str):
        return value
    lo, hi = value
    return f"{_text(lo, name)}:{_text(hi, name)}"


def _measurements(measurements):
    """The --measurements name and, for records, the CSV text that stands for the file (its
    messages name "measurements"; row 2 is the first record)."""
    if isinstance(measurements, (str, bytes, os.PathLike)):
        return _path_text(measurements), None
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
    would use.

    Parameters:
        y: residual range [um], a value or an array
        law: CR-39 law 1 to 5 (default 1), or "table:FILE" (a CSV residual_range_um,V)
        constants: own constants of law 1 (A1..A5) or law 2 (A1..A4) (default None: the law's)
        detector: "C" (default) or "M", the second material's law

    Returns V(y) as an array of y's shape."""
    given = [] if constants is None else [float(c) for c in constants]
    if isinstance(law, str) and law.startswith("table:"):
        return _calling(_core.etch_rate_ratio, str(detector), 0, given, np.asarray(y, dtype=float), law)
    return _calling(_core.etch_rate_ratio, str(detector), int(_whole(law, "law")), given,
                    np.asarray(y, dtype=float))


def image(tracks=None, density_per_cm2=None, energy=None, angle=None, azimuth="random", time=None, vb=None,
          law=1, constants=None, detector="C", planes=20, points=16, fineness=3, field_um=(428.4, 313.6),
          pixel_um=0.326, fields=1, seed=1, na=0.4, wavelength_um=0.55, defocus_um=0.0,
          background_fraction=0.75, exposure_e=10000, read_noise_e=5, bit_depth=12, energy_step_mev=0.25,
          angle_step_deg=2.5, threads=0, out=None):
    """Synthetic microscope fields of view, as `korvandelite image`.

    Parameters (the defaults are the command line's):
        tracks: an exposure's tracks.csv; or
        density_per_cm2, energy [MeV], angle [deg from the surface]: a Poisson field of one
            kind of track, azimuth "random" (default) or degrees
        time [h], vb [um/h], law, constants, detector: the etching, as for run
        planes, points, fineness: the sampling of each traced pit (default 20, 16, 3)
        field_um (width, height) [um], pixel_um [um], fields, seed
        na, wavelength_um, defocus_um: the objective's blur
        background_fraction, exposure_e, read_noise_e, bit_depth: the camera
        energy_step_mev, angle_step_deg: with tracks, the grid of the traced pits
        out: a folder that gets the files of `korvandelite image --out`; None: nothing written

    Returns (image, labels, truth): the 16-bit grey image and the 16-bit track ids (arrays,
    row 0 at the top) and the truth as a structured array with the columns of field_NNN.csv;
    a list of such triples when fields > 1."""
    options = _options(detector, law, constants, planes, points, fineness, time=_scalar(time, "time"),
                       vb=_scalar(vb, "vb"))
    if tracks is not None:
        options.append(f"--tracks={os.fspath(tracks)}")
    given = (("density-per-cm2", density_per_cm2), ("energy", energy), ("angle", angle))
    options += [f"--{name}={_scalar(value, name)}" for name, value in given if value is not None]
    if azimuth != "random":
        options.append(f"--azimuth={_scalar(azimuth, 'azimuth')}")
    width, height = field_um
    numbers = (("pixel-um", pixel_um), ("na", na), ("wavelength-um", wavelength_um), ("defocus-um", defocus_um),
               ("background-fraction", background_fraction), ("exposure-e", exposure_e),
               ("read-noise-e", read_noise_e))
    options += [f"--field-um={_scalar(width, 'field_um')}x{_scalar(height, 'field_um')}",
                f"--fields={_whole(fields, 'fields')}", f"--seed={_whole(seed, 'seed')}",
                f"--bit-depth={_whole(bit_depth, 'bit_depth')}", f"--threads={_whole(threads, 'threads')}"]
    options += [f"--{name}={_scalar(value, name)}" for name, value in numbers]
    if tracks is not None:
        options += [f"--energy-step-mev={_scalar(energy_step_mev, 'energy_step_mev')}",
                    f"--angle-step-deg={_scalar(angle_step_deg, 'angle_step_deg')}"]
    if out is not None:
        options.append(f"--out={os.fspath(out)}")
    made = [(grey, labels, _records(truth)) for grey, labels, truth in _calling(_core.image, options)]
    return made[0] if len(made) == 1 else made

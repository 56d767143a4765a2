"""Korvandelite from Python: etched alpha-particle tracks in solid-state nuclear track detectors.

    import korvandelite as kv
    track = kv.run(energy=5.0, time=7.0, vb=1.2, angle=60)
    print(track.major_axis_um, track.minor_axis_um, track.depth_um)

Lengths in um, times in h, energies in MeV, etch rates in um/h, angles in degrees from the
detector surface (90 is perpendicular). Bad input raises ValueError with the command line's
message.
"""

import os
from dataclasses import dataclass, field

import numpy as np

from . import _core
from .readers import read_cells, read_outline, read_profile, read_wall_points

__all__ = ["run", "sweep", "etch_rate_ratio", "RunResult", "read_profile", "read_outline",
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


def _answers(detector, law, constants, planes, points, fineness, **values):
    answers = {"detector": str(detector), "planes": _text(planes), "points": _text(points),
               "fineness": _text(fineness)}
    if law is not None and str(detector) in ("C", "c"):
        answers["law"] = _text(law)
    if constants is not None:
        if isinstance(constants, str):
            answers["constants"] = constants
        else:
            answers["constants"] = ",".join(_text(c) for c in constants)
    for name, value in values.items():
        if value is not None:
            answers[name] = _text(value)
    return answers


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
    etched_length_um: float
    starts_below_surface: bool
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
    stop_messages: list = field(default_factory=list)
    files: list = field(default_factory=list)
    console: str = ""
    inputs: dict = field(default_factory=dict)

    @property
    def developed(self):
        return self.flag == 1


def run(detector="C", law=1, constants=None, energy=None, time=None, vb=None, angle=None,
        planes=10, points=20, fineness=2, out=None, pictures=("png", "svg"),
        appearance_pixels=800):
    """One track, as `korvandelite run`. Writes nothing unless `out` names a folder (made when
    missing); then the same files and pictures as `korvandelite run --out`."""
    answers = _answers(detector, law, constants, planes, points, fineness,
                       energy=energy, time=time, vb=vb, angle=angle)
    if out is not None:
        out = os.fspath(out)
        os.makedirs(out, exist_ok=True)
    values = _core.run(answers, out, list(pictures or ()), int(appearance_pixels))
    values["inputs"] = dict(answers)
    return RunResult(**values)


_SWEPT = (("energy", "energy_MeV"), ("time", "etch_time_h"), ("vb", "bulk_etch_rate_um_per_h"),
          ("angle", "angle_deg"))
_RESULTS = ("major_axis_um", "minor_axis_um", "depth_um", "range_um", "critical_angle_deg",
            "etched_length_um")


def _grid(value):
    """A grid as the command line takes it: a "start:stop:step" or "a,b,c" text, or values."""
    if isinstance(value, str):
        return value
    if np.ndim(value) == 0:
        return [_text(value)]
    return [_text(v) for v in np.asarray(value).ravel().tolist()]


def _number(text):
    return float(text) if text != "" else np.nan


def sweep(energy, time, vb, angle, detector="C", law=1, constants=None, planes=5, points=10,
          fineness=2, optics=False, threads=0):
    """Track parameters over a grid, as `korvandelite sweep`: energy, time, vb and angle each a
    value, a list or range of values, or a "start:stop:step" text. Returns a NumPy structured
    array with the CSV's columns, one record per combination (energy outermost, angle
    fastest); pandas.DataFrame takes it as it is. Computed on `threads` cores (0: all)."""
    fixed = _answers(detector, law, constants, planes, points, fineness)
    grids = [(name, _grid(value)) for (name, _), value in zip(_SWEPT, (energy, time, vb, angle))]
    rows = _core.sweep(fixed, grids, bool(optics), int(threads))
    fields = [("index", "i8")] + [(column, "f8") for _, column in _SWEPT] + [("flag", "i4")]
    fields += [(column, "f8") for column in _RESULTS] + [("starts_below_surface", "?")]
    if optics:
        fields.append(("mean_brightness", "f8"))
    longest = max([len(r[-1]) for r in rows] + [1])
    fields.append(("reason", f"U{longest}"))
    records = np.zeros(len(rows), dtype=fields)
    for k, (index, values, flag, *numbers, starts, brightness, reason) in enumerate(rows):
        record = [index] + [float(v) for v in values] + [flag]
        record += [_number(t) for t in numbers] + [starts == "1"]
        if optics:
            record.append(_number(brightness))
        records[k] = tuple(record + [reason])
    return records


def etch_rate_ratio(y, law=1, constants=None, detector="C"):
    """V(y), the ratio of track to bulk etch rate at residual range y [um], of the law a run
    would use (detector "M" takes the second material's law)."""
    given = [] if constants is None else [float(c) for c in constants]
    return _core.etch_rate_ratio(str(detector), int(law), given, np.asarray(y, dtype=float))

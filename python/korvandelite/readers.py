"""Readers for the files a run writes (by the dialogue or by `korvandelite run`).

Each takes the run's folder (or the file itself) and returns a NumPy array of floats, one row
per record. The fixed layouts are read as free format: fields apart by blanks or commas, the
exponent letter D or E (".7316D+01"), the zero before the decimal point may be missing. A file
is opened as the program opens its inputs: only a regular file (a FIFO, a device or a folder
is refused at once, without waiting on it), with lines of at most 1 MiB.
"""

import math
import os
import re

import numpy as np

from . import _core

__all__ = ["read_profile", "read_outline", "read_wall_points", "read_cells", "read_numbers"]

_SEPARATORS = re.compile(r"[\s,]+")
_SHOWN = 40  # characters of a bad field a message shows


def _shown(text):
    """A field as a message shows it: quoted, a long one cut with its length."""
    if len(text) <= _SHOWN:
        return f"\"{text}\""
    return f"\"{text[:_SHOWN]}...\" ({len(text)} characters)"


def _number(text, path, line_number):
    try:
        value = float(text.replace("D", "E").replace("d", "e"))
    except ValueError:
        value = math.nan
    if not math.isfinite(value):  # "nan", "inf" and words alike
        raise ValueError(f"{path}: record {line_number}: {_shown(text)} is not a number") from None
    return value


def read_numbers(path, columns):
    """The records of a file of `columns` numbers each, as an (N, columns) array."""
    path = os.fspath(path)
    text = _core.read_input_text(path)
    rows = []
    for line_number, line in enumerate(text.splitlines(), start=1):
        fields = [t for t in _SEPARATORS.split(line.strip()) if t]
        if not fields:
            continue
        if len(fields) < columns:
            raise ValueError(f"{path}: record {line_number}: {len(fields)} fields, {columns} expected")
        rows.append([_number(t, path, line_number) for t in fields[:columns]])
    return np.array(rows, dtype=float).reshape(len(rows), columns)


def _file(source, name):
    source = os.fspath(source)
    return os.path.join(source, name) if os.path.isdir(source) else source


def read_profile(source):
    """TRACK_COORDINATES.DAT: the track's profile in the plane of incidence, N x 2 (position
    along the post-etched surface, height above it) [um]."""
    return read_numbers(_file(source, "TRACK_COORDINATES.DAT"), 2)


def read_outline(source):
    """Contour.dat: the opening's outline on the post-etched surface, N x 2 (along, across
    the plane of incidence) [um]."""
    return read_numbers(_file(source, "Contour.dat"), 2)


def read_wall_points(source):
    """3_D.DAT: the wall points on the horizontal planes, N x 3 (X, Y, Z) [um]."""
    return read_numbers(_file(source, "3_D.DAT"), 3)


def read_cells(source):
    """BE.DAT: one row per traced wall cell, M x 9: the x, y of its four corners [um] and the
    fraction of the light through it."""
    return read_numbers(_file(source, "BE.DAT"), 9)

"""korvandelite.sweep against the CSV of `korvandelite sweep`."""

import csv

import numpy as np
import pytest

import korvandelite as kv

GRID = dict(energy="2:12:2", time="7", vb="1.2", angle="5,30,60,90")  # 12 MeV: above the table
FIXED = dict(law=1, planes=5, points=10, fineness=2)


def cli_rows(cli, tmp_path, optics):
    out = tmp_path / "sweep.csv"
    args = ["sweep", "--law", "1", "--planes", "5", "--points", "10", "--fineness", "2", "--out", str(out)]
    for name, grid in GRID.items():
        args += ["--" + name, grid]
    done = cli(args + (["--optics"] if optics else []))
    assert done.returncode == 0, done.stderr
    with open(out, newline="") as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize("optics", [False, True])
def test_records_equal_the_csv(cli, tmp_path, optics):
    expected = cli_rows(cli, tmp_path, optics)
    records = kv.sweep(**GRID, **FIXED, optics=optics)
    assert len(records) == len(expected) == 24
    assert list(records.dtype.names) == list(expected[0])
    for record, row in zip(records, expected):
        for column, text in row.items():
            value = record[column]
            if column == "reason":
                assert value == text
            elif column.startswith("starts_below") or column == "over_etched":
                assert bool(value) == (text == "1")
            elif text == "":
                assert np.isnan(value), column
            else:
                assert value == float(text), (column, row["index"])
    flags = set(records["flag"].tolist())
    assert flags == {1, -1, 0}  # developed, not admitted at 5 degrees, above the table
    # A track that did not develop has no size: NaN, so that a mean over the column is the
    # developed tracks' only when NaNs are left out, never a mean with zero-size tracks.
    undeveloped = records[records["flag"] != 1]
    for column in ("major_axis_um", "minor_axis_um", "depth_um"):
        assert np.isnan(undeveloped[column]).all(), column
        assert not np.isnan(records[records["flag"] == 1][column]).any(), column


def test_over_etched_tracks_are_marked():
    records = kv.sweep(energy=5, time=[7, 420], vb=1.2, angle=60, **FIXED)
    assert records["over_etched"].tolist() == [False, True]
    assert records.dtype["over_etched"] == np.bool_
    assert kv.run(energy=5, time=420, vb=1.2, angle=60).over_etched
    assert not kv.run(energy=5, time=7, vb=1.2, angle=60).over_etched


def test_values_and_texts_give_the_same_sweep():
    texts = kv.sweep(**GRID, **FIXED)
    values = kv.sweep(energy=np.arange(2, 13, 2), time=7, vb=1.2, angle=[5, 30, 60, 90], **FIXED,
                      threads=1)
    for column in ("flag", "major_axis_um", "minor_axis_um", "depth_um"):
        np.testing.assert_array_equal(texts[column], values[column])
    np.testing.assert_array_equal(texts["reason"], values["reason"])


def test_the_gil_is_free_while_the_sweep_computes(python_pause_during):
    """A Python thread keeps running during the sweep: no pause in it as long as the sweep."""
    took, pause = python_pause_during(
        lambda: kv.sweep(energy="1:8:0.25", time=7, vb=1.2, angle="20:90:5", **FIXED, threads=2))
    assert took > 0.1  # long enough for a held GIL to show
    assert pause < took / 4

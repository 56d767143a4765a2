"""korvandelite.invert and fit against `korvandelite invert` and `fit`."""

import csv
import json

import numpy as np
import pytest

import korvandelite as kv
from conftest import keyword_form

CONDITIONS = dict(time=5.0, vb=1.5, law=1)
CONDITION_OPTIONS = ["--time", "5", "--vb", "1.5", "--law", "1"]
# A small region holding both branches of 3 MeV at 45 degrees keeps the table quick.
REGION = dict(energy_range=(2, 3.5), angle_range="25:50")
REGION_OPTIONS = ["--energy-range", "2:3.5", "--angle-range", "25:50"]
SOLUTION_KEYS = {"energy_MeV", "angle_deg", "energy_sigma_MeV", "angle_sigma_deg", "correlation",
                 "energy_lower_MeV", "energy_upper_MeV", "angle_lower_deg", "angle_upper_deg", "at_bound",
                 "notes", "major_axis_um", "minor_axis_um", "depth_um", "chi2"}


@pytest.fixture(autouse=True)
def cache(tmp_path, monkeypatch):
    """The forward tables go to the test's folder, not the user's cache."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))


@pytest.fixture
def fresh_cli(cli, tmp_path, monkeypatch):
    """The command line with a cache of its own, so that it builds its tables itself."""
    def run(args, cwd=None):
        monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cli-cache"))
        try:
            return cli(args, cwd=cwd)
        finally:
            monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    return run


@pytest.fixture(scope="module")
def track():
    """3 MeV at 45 degrees, formed as finely as invert forms its tracks."""
    return kv.run(energy=3.0, angle=45.0, fineness=3, **CONDITIONS)


def test_a_forward_runs_axes_give_back_its_energy_and_angle(fresh_cli, track):
    solutions = kv.invert(major=track.major_axis_um, minor=track.minor_axis_um, **CONDITIONS, **REGION)
    assert len(solutions) == 2  # a slower particle at a flatter angle opens the same ellipse
    assert all(set(s) == SOLUTION_KEYS for s in solutions)
    found = min(solutions, key=lambda s: abs(s["energy_MeV"] - 3.0))
    assert found["energy_MeV"] == pytest.approx(3.0, abs=0.01)
    assert found["angle_deg"] == pytest.approx(45.0, abs=0.1)
    done = fresh_cli(["invert", "--major", repr(track.major_axis_um), "--minor", repr(track.minor_axis_um),
                      "--json"] + CONDITION_OPTIONS + REGION_OPTIONS)
    assert done.returncode == 0, done.stderr
    assert solutions == json.loads(done.stdout)["solutions"]


def test_the_depth_leaves_one_branch(track):
    solutions = kv.invert(major=track.major_axis_um, minor=track.minor_axis_um, depth=track.depth_um,
                          **CONDITIONS, **REGION)
    assert len(solutions) == 1
    assert solutions[0]["energy_MeV"] == pytest.approx(3.0, abs=0.01)
    assert solutions[0]["angle_deg"] == pytest.approx(45.0, abs=0.1)


def test_a_depth_below_the_original_surface_and_a_missing_minor_axis(track):
    removed = CONDITIONS["vb"] * CONDITIONS["time"]  # the layer the etchant took off [um]
    below = kv.invert(major=track.major_axis_um, minor=track.minor_axis_um, depth=track.depth_um,
                      **CONDITIONS, **REGION)
    original = kv.invert(major=track.major_axis_um, minor=track.minor_axis_um,
                         depth_below_original=track.depth_um + removed, **CONDITIONS, **REGION)
    assert [s["energy_MeV"] for s in original] == pytest.approx([s["energy_MeV"] for s in below], abs=1e-9)
    major_only = kv.invert(major=track.major_axis_um, depth=track.depth_um, **CONDITIONS, **REGION)
    assert any(abs(s["energy_MeV"] - 3.0) < 0.05 and s["chi2"] < 1 for s in major_only)
    with pytest.raises(ValueError, match="lies within the removed layer of 7.5 um"):
        kv.invert(major=track.major_axis_um, minor=track.minor_axis_um, depth_below_original=7, **CONDITIONS)


def test_an_opening_nothing_makes_has_no_solution():
    assert kv.invert(major=40, minor=35, **CONDITIONS, **REGION) == []


# Both branches of 3 MeV at 45 degrees, the deeper one alone with its depth (a row without the
# depth leaves the field empty), and an opening no particle of the region makes.
TRACKS = [dict(major_axis_um=15.573205, minor_axis_um=10.331952),
          dict(major_axis_um=15.573205, minor_axis_um=10.331952, depth_um=6.95, sigma_depth_um=0.1),
          dict(major_axis_um=40.0, minor_axis_um=35.0)]


def write_csv(path, rows):
    names = list(dict.fromkeys(k for r in rows for k in r))
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, names)
        writer.writeheader()
        writer.writerows({k: repr(v) for k, v in r.items()} for r in rows)
    return path


def assert_records_equal_rows(records, rows):
    """Records of the module against the CSV rows of the command line."""
    assert len(records) == len(rows)
    assert list(records.dtype.names) == list(rows[0])
    for record, row in zip(records, rows):
        for column, text in row.items():
            value = record[column]
            if column == "reason":
                assert value == text
            elif column == "branch" and text == "":
                assert value == -1
            elif column == "at_bound":  # empty where a track has no branch
                assert value == (text == "1")
            elif text == "":
                assert np.isnan(value), column
            else:
                assert value == float(text), (column, row["index"])


def test_many_tracks_in_every_form_equal_the_cli_csv(fresh_cli, tmp_path):
    path = write_csv(tmp_path / "tracks.csv", TRACKS)
    done = fresh_cli(["invert", "--measurements", str(path), "--out", "-"] + CONDITION_OPTIONS + REGION_OPTIONS)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(done.stdout.splitlines()))
    assert [(r["index"], r["branch"]) for r in rows] == [("0", "0"), ("0", "1"), ("1", "0"), ("2", "")]
    columns = {name: [t.get(name, np.nan) for t in TRACKS] for name in ("major_axis_um", "minor_axis_um",
                                                                         "depth_um", "sigma_depth_um")}
    structured = np.array([tuple(c[k] for c in columns.values()) for k in range(len(TRACKS))],
                          dtype=[(name, "f8") for name in columns])
    forms = {"a path": path, "records": TRACKS, "columns": columns, "a structured array": structured}
    for form, measurements in forms.items():
        records = kv.invert(measurements=measurements, **CONDITIONS, **REGION)
        try:
            assert_records_equal_rows(records, rows)
        except AssertionError as e:
            raise AssertionError(f"measurements as {form}") from e


def test_columns_of_the_table_override_the_options(tmp_path):
    """The etching conditions of each row from its columns, as the command line reads them."""
    rows = [dict(TRACKS[0], etch_time_h=5.0, bulk_etch_rate_um_per_h=1.5)]
    records = kv.invert(measurements=rows, law=1, **REGION)
    expected = kv.invert(measurements=TRACKS[:1], **CONDITIONS, **REGION)
    # The same results; the rows' own etching conditions come through as their columns.
    assert list(records.dtype.names) == list(expected.dtype.names) + ["etch_time_h", "bulk_etch_rate_um_per_h"]
    np.testing.assert_array_equal(records[list(expected.dtype.names)], expected)


def test_the_gil_is_free_while_the_table_is_built(python_pause_during):
    """A Python thread keeps running while invert builds its table: no pause as long as it."""
    took, pause = python_pause_during(lambda: kv.invert(
        major=15.573205, minor=10.331952, **CONDITIONS, energy_range=(1, 4), angle_range=(20, 80)))
    assert took > 0.1  # long enough for a held GIL to show
    assert pause < took / 4


CALIBRATION_COLUMNS = ["energy_MeV", "angle_deg", "etch_time_h", "bulk_etch_rate_um_per_h", "major_axis_um",
                       "minor_axis_um", "depth_um"]


def test_a_noise_free_calibration_fits_as_on_the_command_line(fresh_cli, tmp_path):
    # Tracks of law 1 with its own default constants, as sweep gives them: no noise.
    calibration = kv.sweep(energy=[2, 3, 5], time=5, vb=1.5, angle=[45, 80], law=1, fineness=3)
    path = write_csv(tmp_path / "cal.csv", [{c: float(r[c]) for c in CALIBRATION_COLUMNS} for r in calibration])
    done = fresh_cli(["fit", "--law", "1", "--measurements", str(path), "--json"])
    assert done.returncode == 0, done.stderr
    result = kv.fit(1, calibration)  # the sweep's records as they are; its other columns unread
    expected = json.loads(done.stdout)
    tables = ("residuals", "law_table", "correlation")
    assert {k: v for k, v in result.items() if k not in tables} == {k: v for k, v in expected.items() if k not in tables}
    np.testing.assert_array_equal(result["correlation"], np.array(expected["correlation"]))
    for table in ("residuals", "law_table"):  # structured arrays, as sweep and invert give
        records, rows = result[table], expected[table]
        assert list(records.dtype.names) == list(rows[0]) and len(records) == len(rows)
        for name in records.dtype.names:
            column = [np.nan if r[name] is None else r[name] for r in rows]
            np.testing.assert_array_equal(records[name], np.array(column, dtype=records[name].dtype))
    # The search and the descent run the approximate track formation (about 1e-4 um from the
    # full one here): the truth of noise-free tracks to a few parts in 1e5.
    assert result["constants"] == pytest.approx([11.45, 4, 0.339, 0.044, 0.58], rel=1e-4)
    assert result["chi2_per_dof"] < 1e-6
    assert result["residuals"]["developed"].tolist() == [True] * 6
    assert result["residuals"]["developed"].dtype == np.bool_ and result["residuals"]["index"].dtype == np.int64
    assert not np.isnan(result["residuals"]["depth_residual_um"]).any()  # the sweep's depths are fitted too
    # The global search: its runs, and the other minima within chi2 + 4 of the best as dicts.
    assert result["local_runs"] > 1 and result["other_minima_delta_chi2"] == 4
    assert isinstance(result["minima_laws_differ"], bool)
    for other in result["other_minima"]:
        assert set(other) == {"constants", "chi2", "law_differs"} and len(other["constants"]) == 5
        assert other["chi2"] <= result["chi2"] + 4


def test_a_profiled_fit_gives_its_intervals_as_arrays():
    # Axes far below any the rate can make: the bulk rate of law 4 stops at its bound of
    # 0.01 um/h, and its interval from the profile of chi2 is one-sided.
    rows = [dict(energy_MeV=e, angle_deg=90.0, etch_time_h=5.0, bulk_etch_rate_um_per_h=1.5, major_axis_um=0.01,
                 minor_axis_um=0.01) for e in (4.0, 5.0)]
    result = kv.fit(4, rows, fit_vb=True, profile=True)
    assert isinstance(result["constants_lower"], np.ndarray) and result["constants_lower"].size == 0
    assert result["bulk_etch_rate_lower_um_per_h"] == 0.01 == result["bulk_etch_rate_um_per_h"]
    assert result["bulk_etch_rate_upper_um_per_h"] > 0.01
    assert list(result["law_table"].dtype.names) == ["y_um", "V", "V_sigma"]
    assert "constants_lower" not in kv.fit(4, rows, fit_vb=True)


# Bad input: the module's ValueError against the command line's line for the same input. A
# table given as records is named "measurements", as a file of that name would be.
BAD_RECORDS = [dict(major_axis_um=12.0, minor_axis_um=10.0), dict(major_axis_um=1e200, minor_axis_um=12.0)]
CALIBRATION = [dict(energy_MeV=3.0, angle_deg=45.0, etch_time_h=5.0, bulk_etch_rate_um_per_h=1.5,
                    major_axis_um=15.573205, minor_axis_um=10.331952)]
ERRORS = {
    "a sigma chi2 cannot take": ("invert", dict(major=10.0, minor=9.0, sigma=1e-300, **CONDITIONS),
                                 ["--major", "10.0", "--minor", "9.0", "--sigma", "1e-300"] + CONDITION_OPTIONS, None),
    "too few constants": ("invert", dict(major=12.0, minor=10.0, constants=[1.0, 2.0, 3.0], **CONDITIONS),
                          ["--major", "12.0", "--minor", "10.0", "--constants", "1.0,2.0,3.0"] + CONDITION_OPTIONS,
                          None),
    "a negative bulk etch rate": ("invert", dict(major=12.0, minor=10.0, time=5.0, vb=-1.5),
                                  ["--major", "12.0", "--minor", "10.0", "--time", "5.0", "--vb=-1.5", "--law", "1"],
                                  None),
    "an energy range below the table": ("invert", dict(major=12.0, minor=10.0, energy_range=(0.05, 3), **CONDITIONS),
                                        ["--major", "12.0", "--minor", "10.0", "--energy-range", "0.05:3"]
                                        + CONDITION_OPTIONS, None),
    "no etching time": ("invert", dict(major=12.0, minor=10.0, vb=1.5, law=1),
                        ["--major", "12.0", "--minor", "10.0", "--vb", "1.5", "--law", "1"], None),
    "an axis chi2 cannot take in the records": ("invert", dict(measurements=BAD_RECORDS, strict=True, **CONDITIONS),
                                                ["--measurements", "measurements", "--out", "-", "--strict"]
                                                + CONDITION_OPTIONS, BAD_RECORDS),
    "a missing column": ("invert", dict(measurements=[dict(major_axis_um=12.0)], **CONDITIONS),
                         ["--measurements", "measurements", "--out", "-"] + CONDITION_OPTIONS,
                         [dict(major_axis_um=12.0)]),
    "axes with measurements": ("invert", dict(major=12.0, measurements=BAD_RECORDS[:1], **CONDITIONS),
                               ["--major", "12.0", "--measurements", "measurements", "--out", "-"]
                               + CONDITION_OPTIONS, BAD_RECORDS[:1]),
    "a start of the wrong count": ("fit", dict(law=1, measurements=CALIBRATION, start=[1, 2, 3, 4]),
                                   ["--law", "1", "--measurements", "measurements", "--start", "1,2,3,4"],
                                   CALIBRATION),
    "a law fit cannot take": ("fit", dict(law=3, measurements=CALIBRATION),
                              ["--law", "3", "--measurements", "measurements"], CALIBRATION),
    "a calibration without its angle": ("fit", dict(law=1, measurements=[{k: v for k, v in CALIBRATION[0].items()
                                                                          if k != "angle_deg"}]),
                                        ["--law", "1", "--measurements", "measurements"],
                                        [{k: v for k, v in CALIBRATION[0].items() if k != "angle_deg"}]),
}


@pytest.mark.parametrize("name", sorted(ERRORS))
def test_bad_input_raises_the_command_lines_message(cli, tmp_path, name):
    command, arguments, options, table = ERRORS[name]
    if table is not None:
        write_csv(tmp_path / "measurements", table)
    done = cli([command] + options, cwd=tmp_path)
    prefix = f"korvandelite {command}: "
    usage = f" (korvandelite {command} --help lists the options)"  # a line that cannot be parsed
    assert done.returncode in (1, 2) and done.stderr.startswith(prefix), done.stderr
    message = done.stderr[len(prefix):].strip()
    if done.returncode == 2:
        message = message.removesuffix(usage)
    with pytest.raises(ValueError) as raised:
        getattr(kv, command)(**arguments)
    assert str(raised.value) == keyword_form(message)


@pytest.mark.parametrize("measurements, message", [
    ([1.0, 2.0], "a table of columns is needed"),
    (dict(major_axis_um=[12.0, 13.0], minor_axis_um=[10.0]), "the columns differ in length"),
])
def test_measurements_that_are_no_table(measurements, message):
    with pytest.raises(ValueError, match=message):
        kv.invert(measurements=measurements, **CONDITIONS)


def test_the_example_inverts_its_tracks(tmp_path):
    import os
    import subprocess
    import sys
    from pathlib import Path
    example = Path(__file__).resolve().parents[2] / "examples" / "invert_tracks.py"
    done = subprocess.run([sys.executable, str(example), "--figure", str(tmp_path)], capture_output=True,
                          text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    tracks = [line.split()[0] for line in done.stdout.splitlines()[1:] if line[:5].strip().isdigit()]
    assert tracks == ["0", "1", "2", "3", "4"]
    assert (tmp_path / "invert_tracks.png").stat().st_size > 0


class _Frame:
    """What invert takes of a pandas DataFrame: columns by label and its own index."""

    def __init__(self, columns, index):
        self._columns, self.index = columns, np.asarray(index)
        self.columns = list(columns)

    def __getitem__(self, label):
        return np.asarray(self._columns[label])


def test_results_join_back_to_the_labs_table():
    """The input's columns come through, a bad row keeps its place with its reason, and the
    records carry a DataFrame's own index."""
    frame = _Frame({"track": ["t7", "t8", "t9"], "sample": ["A, left", "B", "C"],
                    "major_axis_um": [15.573205, 40.0, 15.6], "minor_axis_um": [10.331952, 35.0, 10.3],
                    "depth_um": [np.nan, np.nan, -0.4]}, index=[107, 108, 109])
    records = kv.invert(measurements=frame, **CONDITIONS, **REGION)
    assert records["index"].tolist() == [107, 107, 108, 109]
    assert records["branch"].tolist() == [0, 1, -1, -1]
    assert records["track"].tolist() == ["t7", "t7", "t8", "t9"]
    assert records["sample"].tolist() == ["A, left", "A, left", "B", "C"]
    assert records["major_axis_um"].tolist() == [15.573205, 15.573205, 40.0, 15.6]
    assert np.isfinite(records["model_major_axis_um"][:2]).all()
    assert np.isfinite(records["correlation"][:2]).all()
    assert records["reason"][3] == "measurements: row 4, column depth_um: -0.4 is not above 0"
    assert np.isnan(records["energy_MeV"][3])
    with pytest.raises(ValueError, match="row 4, column depth_um: -0.4 is not above 0"):
        kv.invert(measurements=frame, strict=True, **CONDITIONS, **REGION)
    labelled = kv.invert(measurements=_Frame(frame._columns, index=["a", "b", "c"]), **CONDITIONS, **REGION)
    assert labelled["index"].tolist() == ["a", "a", "b", "c"]


def test_a_law_given_as_a_table_runs_and_inverts_back(tmp_path):
    # Law 1's defaults at a calibration's rows: the same track within a hundredth of a um.
    rows = [(0, 1), (0.5, 4.418015), (1, 6.274944), (1.5, 7.176847), (2, 7.505008), (3, 7.30445),
            (4, 6.6854), (6, 5.428903), (8, 4.538934), (10, 3.953142), (15, 3.137912), (20, 2.672127),
            (30, 2.06898), (40, 1.688194), (60, 1.285445), (100, 1.049109)]
    table = tmp_path / "law.csv"
    table.write_text("residual_range_um,V\n" + "".join(f"{y},{v}\n" for y, v in rows))
    law = f"table:{table}"
    track = kv.run(law=law, energy=3, time=5, vb=1.5, angle=45, fineness=3, out=tmp_path / "run")
    law1 = kv.run(law=1, energy=3, time=5, vb=1.5, angle=45, fineness=3, out=tmp_path / "law1")
    assert abs(track.major_axis_um - law1.major_axis_um) < 0.02
    assert abs(track.minor_axis_um - law1.minor_axis_um) < 0.02
    # V(y) of the table: its rows (in single precision), and held beyond the last.
    assert np.allclose(kv.etch_rate_ratio([2, 100, 150], law=law), [7.505008, 1.049109, 1.049109], rtol=1e-7, atol=0)
    solutions = kv.invert(major=track.major_axis_um, minor=track.minor_axis_um, depth=track.depth_um,
                          time=5, vb=1.5, law=law, **REGION)
    assert any(s["energy_lower_MeV"] <= 3 <= s["energy_upper_MeV"] and s["angle_lower_deg"] <= 45 <= s["angle_upper_deg"]
               for s in solutions)
    table.write_text("residual_range_um,V\n0,1\n2,0.5\n")
    with pytest.raises(ValueError, match=r"law.csv: line 3, column V: \"0.5\" is below 1"):
        kv.run(law=law, energy=3, time=5, vb=1.5, angle=45)


def test_fit_gives_a_law_tables_values_that_run_takes(tmp_path):
    # The published openings of 4 MeV alphas at 90 degrees (radius 2.8 +- 0.3 um after 3 h,
    # 6.8 +- 0.3 um after 6 h at 1.73 um/h), both axes the diameter.
    start = tmp_path / "start.csv"
    start.write_text("residual_range_um,V\n0,1\n2,7.5\n10,3.95\n30,2.07\n")
    openings = tmp_path / "openings.csv"
    openings.write_text("energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um,"
                        "sigma_major_um,sigma_minor_um\n4,90,3,1.73,5.6,5.6,0.6,0.6\n4,90,6,1.73,13.6,13.6,0.6,0.6\n")
    result = kv.fit(law=f"table:{start}", measurements=str(openings), table_nodes=(0, 10, 20, 30), smoothness=1)
    assert result["table"]["residual_range_um"].tolist() == [0, 10, 20, 30]
    assert np.all(result["table"]["V"] >= 1)
    assert result["chi2_per_dof"] <= 1
    fitted = tmp_path / "fitted.csv"
    fitted.write_text("residual_range_um,V\n" + "".join(f"{y:g},{v!r}\n" for y, v in result["table"][["residual_range_um", "V"]]))
    track = kv.run(law=f"table:{fitted}", energy=4, time=3, vb=1.73, angle=90, fineness=3, planes=2, points=2)
    assert abs(track.major_axis_um - result["residuals"]["major_fitted_um"][0]) < 1e-5

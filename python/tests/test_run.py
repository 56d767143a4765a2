"""korvandelite.run against the command line: the same numbers, the same records, no files."""

import json
import os

import numpy as np
import pytest

import korvandelite as kv
from conftest import PERPENDICULAR, README_EXAMPLE, options

CASES = {"readme_example": README_EXAMPLE, "perpendicular_90": PERPENDICULAR,
         "second_material": dict(detector="M", energy=2.0, time=4.0, vb=1.0, angle=75.0,
                                  planes=10, points=20, fineness=3)}
# Half the last digit of an F12.7 field, and the rounding of a single-precision value to the
# shortest text that names it.
FIXED_LAYOUT = dict(rtol=0, atol=0.5e-7 * (1 + 1e-6))
SHORTEST_SINGLE = dict(rtol=6e-8, atol=1e-30)


@pytest.fixture(scope="module", params=sorted(CASES))
def case(request, cli, tmp_path_factory):
    """A case run both ways: the module's result and the folder and JSON of `run`."""
    args = CASES[request.param]
    folder = tmp_path_factory.mktemp(request.param)
    done = cli(["run"] + options(args) + ["--out", str(folder), "--pictures", "none", "--json"])
    assert done.returncode == 0, done.stderr
    return request.param, kv.run(**args), folder, json.loads(done.stdout)


def test_numbers_equal_the_json(case):
    _, result, _, report = case
    assert result.flag == report["development_flag"] == 1
    assert result.developed and result.outcome == report["outcome"]
    for name in ("major_axis_um", "minor_axis_um", "depth_um", "range_um", "critical_angle_deg",
                 "etched_length_um", "etch_through_time_h", "starts_below_original_surface"):
        assert getattr(result, name) == report[name], name


def test_arrays_equal_the_files(case):
    name, result, folder, _ = case
    # TRACK_COORDINATES.DAT is free format: the shortest text of each double, read back exactly.
    np.testing.assert_array_equal(result.profile, kv.read_profile(folder))
    # Contour.dat: F12.7 for an oblique track, single-precision free format at 90 degrees.
    outline = FIXED_LAYOUT if name != "perpendicular_90" else SHORTEST_SINGLE
    np.testing.assert_allclose(result.outline, kv.read_outline(folder), **outline)
    np.testing.assert_allclose(result.wall_points, kv.read_wall_points(folder), **FIXED_LAYOUT)
    # BE.DAT's records are those the optics read back from the text it wrote.
    np.testing.assert_array_equal(result.cells, kv.read_cells(folder))
    assert result.wall_points.shape[0] % (2 * result.points_per_intersection - 2) == 0


def test_appearance_is_the_cells_in_their_greys(case):
    _, result, _, _ = case
    image = result.appearance
    assert image.ndim == 2 and image.dtype == np.uint8 and image.min() < 255
    left, right, bottom, top = result.appearance_extent
    assert right - left == pytest.approx(image.shape[1] * result.appearance_um_per_pixel)
    assert top - bottom == pytest.approx(image.shape[0] * result.appearance_um_per_pixel)
    # A cell of brightness b is drawn in grey 256 b - 1 (grey 29 below 1/256); apart from the
    # anti-aliased edges every pixel is white or one of those greys.
    levels = (256 * result.cells[:, 8]).astype(int)
    greys = set(np.where(levels == 0, 29, levels - 1).tolist()) | {255}
    shown = np.isin(image, sorted(greys))
    assert shown.mean() > 0.9
    assert (image[shown] < 255).any()


def test_nothing_is_written_without_a_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = kv.run(**README_EXAMPLE)
    assert os.listdir(tmp_path) == [] and result.files == []


def test_a_folder_receives_the_files_of_run(cli, tmp_path):
    ours, theirs = tmp_path / "module" / "made", tmp_path / "cli"
    theirs.mkdir()
    result = kv.run(**README_EXAMPLE, out=ours, pictures=["png"])
    done = cli(["run"] + options(README_EXAMPLE) + ["--out", str(theirs), "--pictures", "png"])
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(ours)) == sorted(os.listdir(theirs))
    for name in ("TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"):
        assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name
    # The sidecar says how the folder was made: here by the module, with the same inputs.
    ours_made = json.loads((ours / "korvandelite-run.json").read_text())
    theirs_made = json.loads((theirs / "korvandelite-run.json").read_text())
    assert ours_made["command_line"][0] == "korvandelite.run"
    assert ours_made["inputs"] == theirs_made["inputs"]
    assert {os.path.basename(f) for f in result.files} <= set(os.listdir(ours))


def test_a_track_that_does_not_develop_has_no_records():
    result = kv.run(**dict(README_EXAMPLE, angle=5.0))
    assert result.flag == -1 and not result.developed
    assert result.outcome.startswith("not admitted")
    assert result.profile.shape == (0, 2) and result.cells.shape == (0, 9)
    assert result.appearance.size == 0


def test_own_constants_that_cannot_work_stop_the_run(cli):
    args = dict(README_EXAMPLE, constants=[0.0, 0.0, 1.0, 1.0, 1.0])
    result = kv.run(**args)
    done = cli(["run"] + options(args) + ["--pictures", "none"])
    assert result.stopped and done.returncode == 0
    assert result.stop_messages == done.stdout.splitlines()

"""Each figure renders to a PNG that is not blank; saved figures are the same bytes each time."""

import shutil
import subprocess
import sys

import matplotlib.image
import numpy as np
import pytest

import korvandelite as kv
from korvandelite import figures
from conftest import PERPENDICULAR, README_EXAMPLE, REPO


@pytest.fixture(scope="module")
def oblique():
    return kv.run(**README_EXAMPLE)


@pytest.fixture(scope="module")
def perpendicular():
    return kv.run(**PERPENDICULAR)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """A run folder as the dialogue leaves it."""
    path = tmp_path_factory.mktemp("dialogue")
    kv.run(**README_EXAMPLE, out=path, pictures=())
    shutil.copy(REPO / "examples" / "INPUT.DAT", path)
    return path


def assert_not_blank(fig, path):
    figures.save(fig, path, ("png",))
    pixels = matplotlib.image.imread(f"{path}.png")
    assert pixels.shape[0] > 100 and pixels.shape[1] > 100
    # Something is drawn: more than a handful of pixels differ from the ground.
    ground = pixels[0, 0]
    assert (np.abs(pixels - ground).sum(axis=2) > 0.1).mean() > 0.01


@pytest.mark.parametrize("name", ["profile", "opening", "appearance", "wall3d"])
@pytest.mark.parametrize("source", ["oblique", "perpendicular", "folder"])
def test_run_figures(request, tmp_path, name, source):
    fig = getattr(figures, name)(request.getfixturevalue(source), width="single")
    assert fig.get_figwidth() == pytest.approx(8.5 / 2.54)
    assert_not_blank(fig, tmp_path / name)


def test_calibration_and_law(tmp_path):
    table = kv.sweep(energy="2:8:2", time=7, vb=1.2, angle=[30, 60, 90])
    fig = figures.calibration(table, width="double")
    assert fig.get_figwidth() == pytest.approx(17.5 / 2.54)
    assert len(fig.axes[0].lines) == 2 * 3
    assert_not_blank(fig, tmp_path / "calibration")
    fig = figures.law([1, 2, (1, [11.0, 4.0, 0.3, 0.05, 0.6]), "M"], y_max=30)
    assert len(fig.axes[0].lines) == 4
    # The curves are the library's V(y): law 1 at y = 0 is 1, its peak above 7.
    v = fig.axes[0].lines[0].get_ydata()
    assert v[0] == 1.0 and 7 < v.max() < 8
    assert_not_blank(fig, tmp_path / "law")


def test_a_field_with_its_outlines_and_a_density_series(tmp_path):
    image, labels, truth = kv.image(density_per_cm2=100000, energy=4, angle=60, time=6, vb=1.34,
                                    field_um=(100, 80))
    fig = figures.field(image, labels)
    assert fig.get_figheight() / fig.get_figwidth() == pytest.approx(labels.shape[0] / labels.shape[1])
    assert_not_blank(fig, tmp_path / "field")
    fig = figures.density_series([1e4, 1e5, 2e5], [1e4, 0.8e5, 1.3e5])
    assert len(fig.axes[0].lines) == 2
    assert_not_blank(fig, tmp_path / "density_series")


def test_saved_files_are_the_same_bytes(oblique, tmp_path):
    first = figures.save(figures.profile(oblique), tmp_path / "a")
    second = figures.save(figures.profile(oblique), tmp_path / "b")
    assert [p[-3:] for p in first] == ["png", "pdf", "svg"]
    for a, b in zip(first, second):
        assert open(a, "rb").read() == open(b, "rb").read(), a


def test_the_figures_of_a_folder_from_the_command_line(folder):
    done = subprocess.run([sys.executable, "-m", "korvandelite.figures", str(folder)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    for name in ("profile", "opening", "appearance", "wall3d"):
        for fmt in ("png", "pdf"):
            assert (folder / f"{name}.{fmt}").stat().st_size > 1000


@pytest.mark.parametrize("source", ["oblique", "perpendicular", "folder"])
def test_the_profile_marks_the_major_axis_and_the_depth(request, source):
    data = request.getfixturevalue(source)
    expected = kv.run(**README_EXAMPLE) if source == "folder" else data
    ax = figures.profile(data).axes[0]
    arrows = [t for t in ax.texts if hasattr(t, "xyann") and t.arrow_patch is not None]
    spans = sorted((abs(a.xy[0] - a.xyann[0]), abs(a.xy[1] - a.xyann[1])) for a in arrows)
    # A horizontal arrow across the opening and a vertical one down to the lowest point
    # (the folder's profile file starts at its second point).
    assert any(dx == pytest.approx(expected.major_axis_um, abs=0.05) and dy == 0 for dx, dy in spans)
    assert any(dx == 0 and dy == pytest.approx(expected.depth_um, rel=1e-6) for dx, dy in spans)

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


def test_the_opening_prints_the_runs_axes(perpendicular):
    texts = [t.get_text() for t in figures.opening(perpendicular).axes[0].texts if t.get_text()]
    assert f"major {perpendicular.major_axis_um:.2f} \u00b5m" in texts
    assert f"minor {perpendicular.minor_axis_um:.2f} \u00b5m" in texts


@pytest.mark.parametrize("name", ["profile", "opening", "appearance", "wall3d", "calibration"])
def test_a_figure_given_the_wrong_object_says_what_it_wants(name):
    with pytest.raises(TypeError, match=f"figures.{name}: a .* (is|are) needed, not int"):
        getattr(figures, name)(42)


def test_the_appearance_key_is_as_high_as_the_image_and_in_transmitted_fraction(oblique, tmp_path):
    fig = figures.appearance(oblique)
    figures.save(fig, tmp_path / "appearance", ("png",))  # lays the figure out
    image = fig.axes[0]
    key = image.child_axes[0]
    assert key.get_ylabel() == "transmitted fraction" and key.get_ylim() == (0.0, 1.0)
    assert key.get_position().height == pytest.approx(image.get_position().height, rel=1e-6)
    # The scale bar lies beneath the image, clear of the track.
    bars = [a for a in image.artists if type(a).__name__ == "AnchoredSizeBar"]
    assert bars and bars[0].get_window_extent().y1 <= image.get_window_extent().y0 + 1


def test_the_profile_keeps_its_key_and_labels_clear(oblique, tmp_path):
    fig = figures.profile(oblique)
    figures.save(fig, tmp_path / "profile", ("png",))
    ax = fig.axes[0]
    assert ax.get_legend().get_window_extent().y1 <= ax.get_window_extent().y0  # beneath the axes
    bottom, top = ax.get_ylim()
    assert bottom > -oblique.depth_um * 1.5 and top < oblique.initial_surface_um + 0.2 * oblique.major_axis_um


def test_an_over_etched_bowl_has_a_floor():
    bowl = kv.run(energy=2.0, time=20.0, vb=1.2, angle=70, law=3)
    assert bowl.over_etched
    ax = figures.wall3d(bowl).axes[0]
    assert len(ax.collections) == 2  # the wall and its floor


def test_calibration_against_the_angle_one_curve_per_energy(tmp_path):
    table = kv.sweep(energy=[2, 3, 5], time=5, vb=1.5, angle="30:90:10")
    fig = figures.calibration(table, x="angle")
    ax = fig.axes[0]
    assert len(ax.lines) == 2 * 3 and ax.get_xlabel() == "angle (\u00b0)"
    assert "\u00b5m" in ax.get_ylabel() and "solid" not in ax.get_ylabel()
    legend = ax.get_legend()
    labels = [t.get_text() for t in legend.get_texts()]
    assert labels == ["major axis", "minor axis", "2 MeV", "3 MeV", "5 MeV"]
    assert legend.get_title().get_text() == "etched 5 h at 1.5 \u00b5m/h"
    figures.save(fig, tmp_path / "calibration", ("png",))
    assert not legend.get_window_extent().overlaps(ax.get_window_extent())


def test_many_groups_stay_apart():
    table = kv.sweep(energy="2:6:2", time=7, vb=1.2, angle="20:90:5")  # 15 angles
    ax = figures.calibration(table).axes[0]
    styles = {(line.get_color(), line.get_marker()) for line in ax.lines}
    assert len(styles) == 15

"""korvandelite.expose against `korvandelite expose`, its tables as NumPy arrays, and its figures."""

import json
import subprocess

import numpy as np
import pytest

import korvandelite as kv
from korvandelite import figures

# A bare detector in a room, every alpha that reaches the face counted: no track model, and
# a closed form (0.9 R_air per kBq h m-3).
ROOM = {
    "etching": {"time_h": 7.0, "bulk_etch_rate_um_per_h": 1.2},
    "counting": {"rule": "all", "energy_window_MeV": [1.0, 4.0]},
    "geometry": {"kind": "half-space"},
    "source": [{"nuclide": "Rn-222", "origin": "gas"},
               {"nuclide": "Po-218", "origin": "face", "surface_activity_per_concentration_cm": 0.5}],
    "exposure": {"concentration_Bq_per_m3": 200.0, "time_h": 24},
}
ROOM_TOML = """[etching]
time_h = 7.0
bulk_etch_rate_um_per_h = 1.2
[counting]
rule = "all"
energy_window_MeV = [1.0, 4.0]
[geometry]
kind = "half-space"
[[source]]
nuclide = "Rn-222"
origin = "gas"
[[source]]
nuclide = "Po-218"
origin = "face"
surface_activity_per_concentration_cm = 0.5
[exposure]
concentration_Bq_per_m3 = 200.0
time_h = 24
"""


@pytest.fixture(autouse=True)
def cache(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))


def without_run(summary):
    return {k: v for k, v in summary.items() if k not in ("command_line", "time")}


def test_a_dict_and_its_file_give_the_command_lines_files(cli, tmp_path):
    (tmp_path / "room.toml").write_text(ROOM_TOML)
    result = kv.expose(ROOM, out=tmp_path / "py", histories=20000, seed=3)
    from_file = kv.expose(tmp_path / "room.toml", histories=20000, seed=3)
    done = cli(["expose", str(tmp_path / "room.toml"), "--histories", "20000", "--seed", "3",
                "--out", str(tmp_path / "cli")])
    assert done.returncode == 0, done.stderr
    written = json.loads((tmp_path / "cli" / "exposure.json").read_text())
    assert without_run(result.summary)["calibration_factor"] == written["calibration_factor"]
    assert from_file.summary["calibration_factor"] == written["calibration_factor"]
    for name in ("tracks.csv", "histograms.csv", "arrivals.csv"):
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()
    # The summary and the tables as NumPy arrays.
    assert result.tracks.dtype.names == kv.exposure.TRACK_COLUMNS
    assert len(result.tracks) == written["listed_tracks"]
    assert np.all((result.tracks["energy_MeV"] >= 1.0) & (result.tracks["energy_MeV"] <= 4.0)
                  | (result.tracks["origin"] == "face"))
    assert np.all(np.isnan(result.tracks["major_axis_um"]))  # "all": no track model
    assert set(result.histograms["quantity"]) == {"energy_MeV", "angle_deg"}
    assert result.arrivals["counted"].dtype == bool
    read = kv.read_exposure(tmp_path / "cli")
    # tracks.csv holds x to 1e-5 cm.
    assert np.allclose(read.tracks["x_cm"], result.tracks["x_cm"], rtol=0, atol=5e-6)


def test_bad_configurations_raise_the_command_lines_message():
    bad = dict(ROOM, etching={"time_h": -1.0, "bulk_etch_rate_um_per_h": 1.2})
    with pytest.raises(ValueError, match=r"^config: \[etching\] time_h: -1 is not above 0$"):
        kv.expose(bad, histories=100)
    with pytest.raises(ValueError, match="unknown key"):
        kv.expose(dict(ROOM, geometry={"kind": "half-space", "radius_cm": 3.0}), histories=100)


def test_the_figures_of_an_exposure_folder(tmp_path):
    chamber = dict(ROOM, counting={"rule": "developed", "min_major_axis_um": 1.0},
                   geometry={"kind": "cylinder", "radius_cm": 1.5, "height_cm": 2.0})
    kv.expose(chamber, out=tmp_path, histories=20000, seed=1)
    assert figures.main([str(tmp_path)]) == 0
    for name in ("axis_histograms", "energy_angle"):
        assert (tmp_path / f"{name}.png").stat().st_size > 1000

"""What a notebook user meets first: the version, help() with units and defaults, the same
defaults as the command line, short results, the nearest chi2 of a track no particle makes,
and the progress of long work."""

import inspect
import re
import subprocess

import numpy as np
import pytest

import korvandelite as kv


def test_the_version_is_the_programs(cli):
    done = cli(["--version"])
    assert done.stdout.startswith(f"korvandelite {kv.__version__} ")


@pytest.mark.parametrize("function", [kv.run, kv.sweep, kv.invert, kv.fit, kv.etch_rate_ratio])
def test_help_lists_every_parameter_with_its_default(function):
    text = inspect.getdoc(function).replace("'", '"')
    for name, parameter in inspect.signature(function).parameters.items():
        assert re.search(rf"^\s*([\w\[\]/ ]+, )*{name}\b[^\n]*:", text, re.M), name  # a line of its own
        if parameter.default in (None, inspect.Parameter.empty):
            continue
        shown = re.escape(repr(parameter.default).replace("'", '"'))
        assert re.search(rf"defaults? [^\n]*{shown}|{shown}[^\n]*\(default\)", text), (name, parameter.default)
    if function in (kv.run, kv.sweep, kv.invert):
        for unit in ("[MeV]", "[h]", "[um/h]", "[um]" if function is kv.invert else "degrees"):
            assert unit in text, unit


def command_defaults(cli, command):
    """The defaults `korvandelite COMMAND --help` shows, by option."""
    text = cli([command, "--help"]).stdout
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"--(\w+) \S+ +[^\n]*?\(?default (\d+)\)", text)}


@pytest.mark.parametrize("function, command", [(kv.run, "run"), (kv.sweep, "sweep")])
def test_the_defaults_are_the_command_lines(cli, function, command):
    shown = command_defaults(cli, command)
    assert set(shown) >= {"law", "planes", "points", "fineness"}, shown
    parameters = inspect.signature(function).parameters
    for name, value in shown.items():
        assert parameters[name].default == value, name


def test_a_result_shows_itself_briefly():
    track = kv.run(energy=5.0, time=7.0, vb=1.2, angle=60)
    assert repr(track) == ("RunResult(flag=1, major_axis_um=11.682802, minor_axis_um=9.630473, depth_um=14.230134, "
                           f"{len(track.profile)} profile points, {len(track.wall_points)} wall points, "
                           f"{len(track.cells)} cells)")
    assert len(repr(kv.run(energy=5.0, time=7.0, vb=1.2, angle=3))) < 200  # no track: its outcome


def test_a_track_no_particle_makes_gives_the_nearest_chi2(cli):
    done = cli(["invert", "--major", "30", "--minor", "3", "--time", "5", "--vb", "1.5", "--json"])
    import json
    nearest = json.loads(done.stdout)["nearest"]
    solutions = kv.invert(major=30, minor=3, time=5, vb=1.5)
    assert solutions == [] and solutions.nearest == nearest
    assert "nearest" in repr(solutions)
    assert kv.invert(major=15.6, minor=10.3, time=5, vb=1.5).nearest is None


def test_progress_is_reported_rarely_and_to_the_end():
    heard = []
    kv.sweep(energy="1:8:0.5", time=7, vb=1.2, angle="20:90:10", progress=lambda *a: heard.append(a), threads=2)
    assert heard and all(stage == "sweep" for stage, *_ in heard)
    assert heard[-1][1] == heard[-1][2] == 15 * 8
    assert len(heard) <= 2 + 10 * (heard[-1][3] + 0.2)  # at most ten a second, and the end


def test_progress_true_draws_the_bar_on_standard_error(capsys):
    kv.sweep(energy="1:3:1", time=7, vb=1.2, angle=60, progress=True)
    err = capsys.readouterr().err
    assert err.endswith("\n") and "sweep [" in err and "3/3" in err


def test_a_failing_callback_does_not_stop_the_work():
    def fails(*_):
        raise RuntimeError("a callback that fails")
    records = kv.sweep(energy="1:3:1", time=7, vb=1.2, angle=60, progress=fails)
    assert len(records) == 3


def test_progress_must_be_a_flag_or_a_callable():
    with pytest.raises(ValueError, match="progress"):
        kv.sweep(energy=5, time=7, vb=1.2, angle=60, progress="yes")


def test_numbers_without_spurious_digits():
    track = kv.run(energy=5.0, time=6.0, vb=1.2, angle=60)
    assert repr(track.removed_layer_um) == "7.2"  # 1.2 * 6, not 7.199999999999999
    assert repr(track.initial_surface_um) == "7.2"
    assert repr(track.etched_length_um) == "19.759"

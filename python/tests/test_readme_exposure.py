"""The README's exposure examples, run as written: every `$ korvandelite expose|image` line of
its expose and image sections prints what the README shows, the Python example prints its
lines, and the Slurm example's shards join to the one-run result."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import REPO


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """A folder with the shipped examples, the table cache of its own."""
    shutil.copytree(REPO / "examples", tmp_path / "examples")
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    return tmp_path


def section(title):
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index(title)
    return text[start:text.index("\n## ", start + 1)]


def shown_commands(text):
    """(command, the lines shown after it) for each `$ korvandelite expose|image` line."""
    found = []
    for block in re.findall(r"```(?:text|sh)\n(.*?)```", text, re.S):
        for chunk in re.split(r"^\$ ", block, flags=re.M)[1:]:
            lines = chunk.rstrip("\n").split("\n")
            if re.match(r"korvandelite (expose|image) ", lines[0]):
                found.append((lines[0].split()[1:], lines[1:]))
    return found


def test_the_readmes_commands_print_what_it_shows(exe, workdir):
    commands = (shown_commands(section("## From a radiation field to the tracks"))
                + shown_commands(section("## What the microscope sees")))
    assert len(commands) >= 7
    for args, shown in commands:
        done = subprocess.run([exe] + args, cwd=workdir, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, (args, done.stderr)
        assert done.stdout.splitlines() == shown, args


def test_the_python_example_prints_the_readmes_lines(workdir):
    done = subprocess.run([sys.executable, str(workdir / "examples" / "radon_chamber.py"), "out"], cwd=workdir,
                          capture_output=True, text=True, timeout=600, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    shown = section("## From a radiation field to the tracks")
    block = shown[shown.index("$ /usr/bin/python3 examples/radon_chamber.py"):]
    block = block[:block.index("```")].splitlines()[1:]
    printed = [line for line in done.stdout.splitlines() if not line.startswith("out/")]
    assert printed == [line for line in block if line != "..."]
    for name in ("axis_histograms.png", "energy_angle.pdf", "tracks.csv"):
        assert (workdir / "out" / name).stat().st_size > 1000


def test_the_slurm_example_joins_its_shards_into_one_run(exe, workdir):
    bin_dir = workdir / "bin"
    bin_dir.mkdir()
    os.symlink(exe, bin_dir / "korvandelite")
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", SHARDS="3", HISTORIES="30000",
               EXPOSE_OUT="sharded")
    script = str(workdir / "examples" / "slurm_expose.sh")
    for task in range(3):
        done = subprocess.run(["bash", script], cwd=workdir, env=dict(env, SLURM_ARRAY_TASK_ID=str(task)),
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
    done = subprocess.run(["bash", script, "join", "3"], cwd=workdir, env=env, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    one = subprocess.run([exe, "expose", "examples/radon_chamber.toml", "--histories", "30000", "--out", "one"],
                         cwd=workdir, capture_output=True, text=True, timeout=300)
    assert one.returncode == 0, one.stderr
    for name in ("tracks.csv", "histograms.csv", "arrivals.csv"):
        assert (workdir / "sharded" / name).read_bytes() == (workdir / "one" / name).read_bytes(), name

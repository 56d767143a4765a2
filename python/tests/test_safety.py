"""Hostile use of the module: each case ends with a clear error or a correct answer, and
leaves no temporary file behind."""

import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import korvandelite as kv
from conftest import README_EXAMPLE

SMALL = dict(README_EXAMPLE, planes=4, points=6)
# A run long enough that a signal lands while its files are being written.
HEAVY = dict(README_EXAMPLE, planes=400, points=400, fineness=1)


def leftovers(folder):
    return sorted(p.name for p in pathlib.Path(folder).rglob("*.tmp"))


@pytest.mark.parametrize("out", ["", b""])
def test_an_empty_out_is_refused(tmp_path, out, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="^out: an empty value$"):
        kv.run(**SMALL, out=out)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("kind", ["str", "bytes", "path"])
def test_out_takes_text_bytes_and_path_objects_as_paths(tmp_path, kind):
    folder = tmp_path / "run folder"
    out = {"str": str(folder), "bytes": os.fsencode(folder), "path": folder}[kind]
    result = kv.run(**SMALL, out=out, pictures=())
    assert (folder / "3_D.DAT").is_file() and (folder / "korvandelite-run.json").is_file()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["run folder"]
    assert result.developed and leftovers(tmp_path) == []


def test_many_threads_write_run_folders_at_once(tmp_path):
    errors = []

    def one(k):
        try:
            kv.run(**SMALL, out=tmp_path / f"run{k}", pictures=("png", "svg"))
        except Exception as e:  # noqa: BLE001 - every failure is reported below
            errors.append(f"{k}: {e}")

    threads = [threading.Thread(target=one, args=(k,)) for k in range(24)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert all((tmp_path / f"run{k}" / "TRACK_PROFILE.png").is_file() for k in range(24))
    assert leftovers(tmp_path) == []


def _python(script, folder):
    """A Python process running `script` in `folder`, started without waiting."""
    package = os.path.dirname(os.path.dirname(os.path.abspath(kv.__file__)))
    env = dict(os.environ, XDG_CACHE_HOME=str(folder / "cache"), PYTHONPATH=package)
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(script)], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


# Ctrl-C while the module computes: KeyboardInterrupt within a chunk's time of the signal,
# not when the computation ends (each takes minutes of processor time uninterrupted); the
# folder gets no temporary file.
LARGEST = dict(README_EXAMPLE, planes=1000, points=1000, fineness=1)
INTERRUPTED = {
    "run": f"kv.run(**{LARGEST!r}, out='out', pictures=('png', 'svg', 'pdf'))",
    "sweep": "kv.sweep(energy='1:8:0.01', time=7, vb=1.2, angle='10:90:0.5', optics=True)",
    "invert": "kv.invert(measurements=[dict(major_axis_um=15.6, minor_axis_um=10.3, etch_time_h=5 + k / 10, "
              "bulk_etch_rate_um_per_h=1.5) for k in range(20)])",
    "fit": "kv.fit(1, [dict(energy_MeV=e, angle_deg=a, etch_time_h=5, bulk_etch_rate_um_per_h=1.5, "
           "major_axis_um=12, minor_axis_um=10) for e in (2, 3, 4, 5) for a in (40, 60, 80)] * 100)",
}
LONGEST_ANSWER = 10  # [s] from the signal to KeyboardInterrupt, even on a loaded machine


@pytest.mark.parametrize("name", sorted(INTERRUPTED))
def test_ctrl_c_stops_a_computation_with_keyboard_interrupt(tmp_path, name):
    script = f"""
        import os, signal, threading, time
        import korvandelite as kv
        sent = []
        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Timer(1.0, interrupt).start()
        try:
            {INTERRUPTED[name]}
            print("finished", time.monotonic() - sent[0])
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - sent[0])
    """
    done = _python(script, tmp_path)
    out, err = done.communicate(timeout=600)
    assert done.returncode == 0, err
    word, seconds = out.split()
    assert word == "interrupted", out
    assert float(seconds) < LONGEST_ANSWER, out
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP, signal.SIGXCPU])
def test_an_ending_signal_removes_the_temporary_files(tmp_path, signal_number):
    script = f"""
        import korvandelite as kv
        print("ready", flush=True)
        for k in range(50):
            kv.run(**{HEAVY!r}, out='out', pictures=('png', 'svg'))
    """
    for delay in (0.3, 0.8, 1.5, 2.5):
        done = _python(script, tmp_path)
        assert done.stdout.readline().strip() == "ready"
        time.sleep(delay)
        done.send_signal(signal_number)
        done.communicate(timeout=60)
        assert done.returncode == -signal_number
        assert leftovers(tmp_path) == [], delay

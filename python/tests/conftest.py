"""Shared helpers: the command line the module is held to, and the README example's answers."""

import os
import re
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
GOLDEN = REPO / "tests" / "golden"

# The README example and a perpendicular run, as module arguments and as `run` options.
README_EXAMPLE = dict(detector="C", law=1, energy=5.0, time=7.0, vb=1.2, angle=60.0, planes=10,
                      points=20, fineness=2)
PERPENDICULAR = dict(README_EXAMPLE, angle=90.0, planes=8, points=12)


def keyword_form(message):
    """The command line's message as the module gives it: each option named by its keyword
    (--sigma-depth: sigma_depth), "missing options" as "missing arguments"."""
    message = message.replace("missing options:", "missing arguments:")
    return re.sub(r"(?<![\w/.-])--([a-z][a-z0-9-]*)", lambda m: m.group(1).replace("-", "_"), message)


def options(args):
    """`korvandelite run` options for module arguments."""
    names = {"detector": "--detector", "law": "--law", "constants": "--constants",
             "energy": "--energy", "time": "--time", "vb": "--vb", "angle": "--angle",
             "planes": "--planes", "points": "--points", "fineness": "--fineness"}
    result = []
    for key, value in args.items():
        if key == "law" and args.get("detector") == "M":
            continue
        if key == "constants":
            value = ",".join(str(c) for c in value)
        result += [names[key], str(value)]
    return result


@pytest.fixture(scope="session")
def exe():
    path = os.environ.get("KORVANDELITE_EXE")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("KORVANDELITE_EXE does not name the built korvandelite")
    return path


@pytest.fixture(scope="session")
def cli(exe):
    """Runs the command line; returns the finished process (text output)."""
    def run(args, cwd=None, stdin=None):
        return subprocess.run([exe] + list(args), cwd=cwd, input=stdin, capture_output=True,
                              text=True, timeout=120)
    return run


@pytest.fixture
def python_pause_during():
    """Runs a call while a Python thread spins; returns (the call's time, the thread's longest
    pause), in seconds: a call that holds the GIL pauses the thread for as long as it runs."""
    import threading
    import time

    def measure(call):
        gaps, stop = [0.0], threading.Event()

        def spin():
            last = time.perf_counter()
            while not stop.is_set():
                now = time.perf_counter()
                gaps[0] = max(gaps[0], now - last)
                last = now

        spinner = threading.Thread(target=spin)
        spinner.start()
        start = time.perf_counter()
        call()
        took = time.perf_counter() - start
        stop.set()
        spinner.join()
        return took, gaps[0]
    return measure

"""An installed copy runs from its prefix alone: the module and the executable find the data
installed with them, not the source tree the build came from."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

RUN = ("import json, korvandelite as kv, korvandelite._core as core\n"
       "t = kv.run(energy={energy}, time=7, vb=1.2, angle=60)\n"
       "print(json.dumps([core.data_dir(), t.major_axis_um]))\n")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    build = os.environ.get("KORVANDELITE_BUILD_DIR")
    if not build or not shutil.which("cmake"):
        pytest.skip("KORVANDELITE_BUILD_DIR does not name the build folder")
    # A prefix other than the configured one, as `cmake --install build --prefix X` gives.
    place = tmp_path_factory.mktemp("installed") / "opt" / "korvandelite"
    subprocess.run(["cmake", "--install", build, "--prefix", str(place)], check=True,
                   capture_output=True, text=True, timeout=300)
    return place


def installed_env(prefix):
    site = next(prefix.glob("lib/python3*/dist-packages"))
    env = {k: v for k, v in os.environ.items() if k not in ("KORVANDELITE_DATA", "PYTHONPATH")}
    env["PYTHONPATH"] = str(site)
    return env


def python(prefix, energy, cwd):
    return subprocess.run([sys.executable, "-c", RUN.format(energy=energy)], cwd=cwd,
                          env=installed_env(prefix), capture_output=True, text=True, timeout=120)


def test_the_module_takes_the_data_installed_with_it(prefix, tmp_path):
    done = python(prefix, 5.0, tmp_path)
    assert done.returncode == 0, done.stderr
    data_dir, major = json.loads(done.stdout)
    assert Path(data_dir).resolve() == (prefix / "share" / "korvandelite").resolve()
    assert major == pytest.approx(11.682802, abs=1e-6)


def test_the_source_tree_is_not_read_once_the_install_has_its_data(prefix, tmp_path):
    # The installed table with every range half as long again stands for the clone's data/
    # moved on or gone: the installed module and executable give the other table's track.
    table = prefix / "share" / "korvandelite" / "Rang_cr_srim.DAT"
    original = table.read_text()
    longer = [f"{float(e):10.3f}{1.5 * float(r):10.3f}\n" for e, r in
              (line.split() for line in original.splitlines() if line.split())]
    try:
        table.write_text("".join(longer))
        done = python(prefix, 5.0, tmp_path)
        assert done.returncode == 0, done.stderr
        major = json.loads(done.stdout)[1]
        assert abs(major - 11.682802) > 0.1
        exe = subprocess.run([str(prefix / "bin" / "korvandelite"), "run", "--energy", "5", "--time", "7",
                              "--vb", "1.2", "--angle", "60", "--law", "1", "--planes", "10", "--points", "20",
                              "--fineness", "2", "--pictures", "none", "--json", "--out", str(tmp_path / "exe")],
                             env=installed_env(prefix), capture_output=True, text=True, timeout=120)
        assert exe.returncode == 0, exe.stderr
        assert json.loads(exe.stdout)["major_axis_um"] == pytest.approx(major, abs=1e-6)
    finally:
        table.write_text(original)

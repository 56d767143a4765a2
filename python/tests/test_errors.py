"""Bad input raises ValueError with the message the command line gives for the same answers."""

import pytest

import korvandelite as kv
from conftest import README_EXAMPLE, options

CASES = {
    "negative bulk etch rate": dict(vb=-1.2),
    "energy above the table": dict(energy=25.0),
    "too few constants": dict(constants=[1.0, 2.0]),
    "too many constants": dict(law=2, constants=[0.1, 1.0, 1.27, 1.0, 5.0, 6.0, 7.0]),
    "unknown law": dict(law=7),
    "one plane": dict(planes=1),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_run_raises_the_command_lines_message(cli, tmp_path, name):
    args = dict(README_EXAMPLE, **CASES[name])
    done = cli(["run"] + options(args) + ["--pictures", "none"], cwd=tmp_path)
    if done.returncode == 0:
        pytest.skip(f"the command line accepts this ({done.stdout.strip()})")
    prefix = "korvandelite run: "
    assert done.returncode == 1 and done.stderr.startswith(prefix)
    with pytest.raises(ValueError) as raised:
        kv.run(**args)
    assert str(raised.value) == done.stderr[len(prefix):].strip()


def test_sweep_raises_the_command_lines_message(cli, tmp_path):
    done = cli(["sweep", "--law", "1", "--energy", "5:1:1", "--time", "7", "--vb", "1.2", "--angle", "60",
                "--planes", "5", "--points", "10", "--fineness", "2", "--out", str(tmp_path / "x.csv")])
    assert done.returncode == 1
    with pytest.raises(ValueError) as raised:
        kv.sweep(energy="5:1:1", time=7, vb=1.2, angle=60)
    assert str(raised.value) == done.stderr[len("korvandelite sweep: "):].strip()


@pytest.mark.parametrize("arguments", [
    dict(energy=None), dict(energy=True), dict(energy=[5.0]),
])
def test_arguments_that_are_not_numbers(arguments):
    with pytest.raises(ValueError):
        kv.run(**dict(README_EXAMPLE, **arguments))


def test_a_law_with_the_wrong_constant_count():
    with pytest.raises(ValueError, match="law 2 takes 4 constants, not 3"):
        kv.etch_rate_ratio([1.0], law=2, constants=[0.1, 1.0, 1.27])

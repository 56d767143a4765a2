"""Bad input raises ValueError with the message the command line gives for the same answers."""

import numpy as np
import pytest

import korvandelite as kv
from conftest import README_EXAMPLE, keyword_form, options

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
    assert str(raised.value) == keyword_form(done.stderr[len(prefix):].strip())


def test_sweep_raises_the_command_lines_message(cli, tmp_path):
    done = cli(["sweep", "--law", "1", "--energy", "5:1:1", "--time", "7", "--vb", "1.2", "--angle", "60",
                "--planes", "5", "--points", "10", "--fineness", "2", "--out", str(tmp_path / "x.csv")])
    assert done.returncode == 1
    with pytest.raises(ValueError) as raised:
        kv.sweep(energy="5:1:1", time=7, vb=1.2, angle=60)
    assert str(raised.value) == keyword_form(done.stderr[len("korvandelite sweep: "):].strip())


@pytest.mark.parametrize("arguments", [
    dict(energy=None), dict(energy=True), dict(energy=[5.0]),
])
def test_arguments_that_are_not_numbers(arguments):
    with pytest.raises(ValueError):
        kv.run(**dict(README_EXAMPLE, **arguments))


def test_a_law_with_the_wrong_constant_count():
    with pytest.raises(ValueError, match="law 2 takes 4 constants, not 3"):
        kv.etch_rate_ratio([1.0], law=2, constants=[0.1, 1.0, 1.27])


@pytest.mark.parametrize("call, message", [
    (lambda: kv.sweep(energy=[], time=5, vb=1.2, angle=45), "energy: no values"),
    (lambda: kv.run(energy=5.0, time=7.0, angle=60), "missing arguments: vb"),
    (lambda: kv.run(time=7.0, angle=60), "missing arguments: energy, vb"),
    (lambda: kv.invert(major=15.6, minor=10.3, time=5), "missing arguments: vb"),
    (lambda: kv.run(**dict(README_EXAMPLE, vb=-1.0)), "vb: -1.0 is not above 0 (a bulk etch rate in um/h)"),
    (lambda: kv.invert(major=15.6, minor=10.3, time=5, vb=1.5, sigma_depth=-1), "sigma_depth: -1 is not above 0"),
    (lambda: kv.run(**dict(README_EXAMPLE, planes=10.5)), 'planes: "10.5" is not a whole number'),
    (lambda: kv.run(**dict(README_EXAMPLE, planes=True)), "planes: True is not a whole number"),
])
def test_messages_name_the_keyword_and_only_what_is_wrong(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("whole", [10.0, np.float64(10), np.int32(10), "10"])
def test_an_integral_float_is_the_whole_number_it_is(whole):
    given = kv.run(**dict(README_EXAMPLE, planes=whole, points=float(README_EXAMPLE["points"]), law=1.0))
    plain = kv.run(**README_EXAMPLE)
    assert given.options == plain.options
    np.testing.assert_array_equal(given.wall_points, plain.wall_points)

"""The readers read every file the program writes, the dialogue's folders included."""

import os
import shutil

import numpy as np
import pytest

import korvandelite as kv
from conftest import GOLDEN, REPO

READERS = {"TRACK_COORDINATES.DAT": (kv.read_profile, 2), "Contour.dat": (kv.read_outline, 2),
           "3_D.DAT": (kv.read_wall_points, 3), "BE.DAT": (kv.read_cells, 9)}
GOLDEN_FILES = sorted((case.name, name) for case in GOLDEN.iterdir() if case.is_dir()
                      for name in READERS if (case / name).exists())


def records_in(path):
    return sum(1 for line in path.read_text().splitlines() if line.strip())


@pytest.mark.parametrize("case,name", GOLDEN_FILES)
def test_every_recorded_file(case, name):
    path = GOLDEN / case / name
    read, columns = READERS[name]
    values = read(path)
    assert values.shape == (records_in(path), columns)
    assert np.isfinite(values).all()


def test_a_folder_the_dialogue_wrote(cli, tmp_path):
    shutil.copy(REPO / "examples" / "INPUT.DAT", tmp_path)
    answers = (REPO / "examples" / "answers.txt").read_text()
    done = cli(["--no-wait", "--no-window"], cwd=tmp_path, stdin=answers)
    assert done.returncode == 0, done.stderr
    for name, (read, columns) in READERS.items():
        assert read(tmp_path).shape == (records_in(tmp_path / name), columns)
    # The dialogue's files are those of the module's run with the same answers.
    result = kv.run(energy=5.0, time=7.0, vb=1.2, angle=60)
    np.testing.assert_array_equal(kv.read_cells(tmp_path), result.cells)


def test_d_exponents_and_missing_leading_zeros(tmp_path):
    path = tmp_path / "BE.DAT"
    path.write_text("    .7316D+01     -.2008D-02      .6701D+01      .2140D+01      .5053D+01"
                    "      .2008D-02      .4543D+01      .1793D+01     .86033\n\n")
    np.testing.assert_array_equal(kv.read_cells(path)[0], [7.316, -0.002008, 6.701, 2.14, 5.053,
                                                            0.002008, 4.543, 1.793, 0.86033])


@pytest.mark.parametrize("text,message", [
    ("  1.0  2.0  3.0\n\n  4.0\n", "record 3: 1 fields, 3 expected"),
    ("  1.0  2.0  x\n", "record 1: \"x\" is not a number"),
])
def test_a_record_that_cannot_be_read(tmp_path, text, message):
    path = tmp_path / "3_D.DAT"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        kv.read_wall_points(tmp_path)


def test_a_long_field_is_cut_in_the_message(tmp_path):
    path = tmp_path / "3_D.DAT"
    path.write_text("1.0 2.0 x" + "7" * 500_000 + "\n")
    with pytest.raises(ValueError) as error:
        kv.read_wall_points(path)
    assert "(500001 characters) is not a number" in str(error.value)
    assert len(str(error.value)) < 200


def test_what_is_not_a_regular_file_is_refused_at_once(tmp_path):
    """A FIFO would wait for a writer for ever and /dev/zero would fill the memory."""
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "zero").symlink_to("/dev/zero")
    (tmp_path / "folder" / "BE.DAT").mkdir(parents=True)
    (tmp_path / "long").write_text("1 2 " + "3" * (1 << 20) + "\n")
    for name, message in (("fifo", "is a FIFO, not a regular file"),
                          ("zero", "is a character device, not a regular file"),
                          ("folder", "is a folder, not a regular file"),
                          ("long", "line 1 is longer than 1048576 bytes")):
        with pytest.raises(ValueError, match=message):
            kv.read_cells(tmp_path / name)

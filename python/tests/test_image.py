"""korvandelite.image against the files of `korvandelite image`."""

import csv
import json

import numpy as np
import pytest

import korvandelite as kv

DENSITY = dict(density_per_cm2=200000, energy=4, angle=60, time=6, vb=1.34, field_um=(100, 80), seed=3)
HEADER = "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um,depth_um\n"


def test_arrays_and_truth_are_those_of_the_files(tmp_path):
    image, labels, truth = kv.image(**DENSITY, out=tmp_path / "set")
    assert image.dtype == labels.dtype == np.uint16
    assert image.shape == labels.shape == (245, 307)
    assert labels.max() == len(truth) and set(np.unique(labels)) <= set(range(len(truth) + 1))
    with open(tmp_path / "set" / "field_000.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert list(truth.dtype.names) == list(rows[0])
    assert [int(r["id"]) for r in rows] == list(truth["id"])
    assert np.allclose([float(r["x_um"]) for r in rows], truth["x_um"])
    assert [r["touches_border"] == "1" for r in rows] == list(truth["touches_border"])
    assert [r["overlaps"] for r in rows] == list(truth["overlaps"])
    # The COCO file's areas are the labels' pixels.
    coco = json.loads((tmp_path / "set" / "annotations.json").read_text())
    for a in coco["annotations"]:
        assert a["area"] == np.count_nonzero(labels == a["track_id"])
    # The same call gives the same pixels.
    again, _, _ = kv.image(**DENSITY)
    assert np.array_equal(image, again)


def test_an_exposure_keeps_its_nuclides(tmp_path):
    tracks = tmp_path / "tracks.csv"
    tracks.write_text(HEADER + "Rn-222,gas,0,0,4.1,70,30,13.2,12.4,13.0\n"
                               "Po-214,walls,0.002,0.001,6.9,45,100,16.0,11.3,9.0\n")
    fields = kv.image(tracks=tracks, time=6, vb=1.34, field_um=(60, 40), fields=1)
    image, labels, truth = fields
    assert list(truth["nuclide"]) == ["Rn-222", "Po-214"]
    assert list(truth["origin"]) == ["gas", "walls"]
    assert np.allclose(truth["major_axis_um"], [13.2, 16.0])
    assert len(kv.image(**dict(DENSITY, fields=3))) == 3


@pytest.mark.parametrize("change,message", [
    (dict(na=1.5), "na: 1.5 is not below 1"),
    (dict(bit_depth=4), "bit_depth"),
    (dict(density_per_cm2=-1), "density_per_cm2: -1 is not above 0"),
])
def test_bad_arguments_name_their_keyword(change, message):
    with pytest.raises(ValueError, match=message):
        kv.image(**dict(DENSITY, **change))

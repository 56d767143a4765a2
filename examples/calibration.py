#!/usr/bin/python3
"""A calibration sweep: the major and minor axes of CR-39 tracks (law 1, 7 h at 1.2 um/h)
against energy for five angles, and its figure for a single journal column.

    PYTHONPATH=build/python /usr/bin/python3 examples/calibration.py [OUT_DIR]

writes the sweep's records (the CSV's columns) as calibration.npy and the figure as
calibration.png and calibration.pdf into OUT_DIR (default: out/calibration).
"""

import argparse
import os

import numpy as np

import korvandelite as kv
from korvandelite import figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", default=os.path.join("out", "calibration"), metavar="OUT_DIR",
                        help="the folder for calibration.npy, .png and .pdf (default: out/calibration)")
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    table = kv.sweep(energy="1:8:0.25", time=7, vb=1.2, angle=[30, 45, 60, 75, 90], law=1,
                     planes=5, points=10, fineness=2)
    developed = table[table["flag"] == 1]
    print(f"{len(table)} combinations, {len(developed)} developed tracks")
    np.save(os.path.join(out, "calibration.npy"), table)
    for path in figures.save(figures.calibration(table, x="energy"), os.path.join(out, "calibration"),
                             ("png", "pdf")):
        print(path)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The README's radon diffusion chamber: its calibration factor, split by nuclide and
origin, the axis histograms and the energy-angle scatter, and how the factor changes with
the etching time (4 to 10 h, one exposure each).

    PYTHONPATH=build/python /usr/bin/python3 examples/radon_chamber.py [OUT_DIR]

writes the exposure of 7 h into OUT_DIR (default: out/radon_chamber) with its figures, and
prints the factor for each etching time.
"""

import os
import sys
import tomllib

import korvandelite as kv
from korvandelite import figures

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("out", "radon_chamber")
    with open(os.path.join(HERE, "radon_chamber.toml"), "rb") as f:
        config = tomllib.load(f)
    result = kv.expose(config, out=out, histories=1_000_000, seed=1)
    factor = result.summary["calibration_factor"]
    print(f"calibration factor {factor['value']:.4f} +- {factor['sigma']:.4f} {factor['unit']}")
    for group in ("by_nuclide", "by_origin"):
        print("  " + ", ".join(f"{k} {v['value']:.4f}" for k, v in factor[group].items()))
    print(f"{len(result.tracks)} tracks listed, {result.summary['expected_tracks']:.1f} expected")
    for name, fig in (("axis_histograms", figures.axis_histograms(result)),
                      ("energy_angle", figures.energy_angle(result))):
        for path in figures.save(fig, os.path.join(out, name), ("png", "pdf")):
            print(path)
    print("etching_time_h,calibration_factor,sigma,counted_fraction")
    for hours in range(4, 11):
        config["etching"]["time_h"] = float(hours)
        r = kv.expose(config, histories=200_000, seed=1)
        f = r.summary["calibration_factor"]
        print(f"{hours},{f['value']:.4f},{f['sigma']:.4f},{r.summary['counted_fraction']:.4f}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""From measured openings back to the particles: a few CR-39 tracks (law 1, 5 h at
1.5 um/h) of known energy and angle are formed, "measured" with 0.1 um of noise on each
axis, and inverted together; the table shows every solution beside the truth.

    PYTHONPATH=build/python /usr/bin/python3 examples/invert_tracks.py [--figure OUT_DIR]

With --figure the energy-angle plane (the truths as crosses, the solutions with their 1-sigma
bars) is written as invert_tracks.png and invert_tracks.pdf into OUT_DIR. The table of forward
runs is built once (about a second on all cores) and kept under $XDG_CACHE_HOME/korvandelite.
"""

import argparse
import os

import numpy as np
from matplotlib.figure import Figure

import korvandelite as kv
from korvandelite import figures

ETCHING = dict(time=5.0, vb=1.5, law=1)
SIGMA_UM = 0.1  # the microscope's standard uncertainty of each axis
PARTICLES = [(2.0, 40.0), (3.0, 45.0), (4.0, 60.0), (5.0, 75.0), (2.5, 85.0)]  # (MeV, deg)


def measure(rng):
    """The opening of each particle as a microscope would give it: the axes with noise."""
    tracks = []
    for energy, angle in PARTICLES:
        track = kv.run(energy=energy, angle=angle, fineness=3, **ETCHING)
        major, minor = np.array([track.major_axis_um, track.minor_axis_um]) + rng.normal(0, SIGMA_UM, 2)
        major, minor = round(float(major), 2), round(float(min(minor, major)), 2)  # as read off
        tracks.append(dict(major_axis_um=major, minor_axis_um=minor))
    return tracks


def print_table(tracks, solutions):
    print(f"{'track':>5} {'true MeV':>8} {'true deg':>8} {'major':>6} {'minor':>6}   "
          f"{'MeV':>14} {'deg':>12} {'chi2':>8}")
    for k, ((energy, angle), measured) in enumerate(zip(PARTICLES, tracks)):
        head = f"{k:>5} {energy:>8.2f} {angle:>8.1f} {measured['major_axis_um']:>6.2f} " \
               f"{measured['minor_axis_um']:>6.2f}"
        for s in solutions[solutions["index"] == k]:
            if s["branch"] < 0:
                print(f"{head}   {s['reason']}")
            else:
                print(f"{head}   {s['energy_MeV']:>6.3f} +- {s['energy_sigma_MeV']:<5.3f} "
                      f"{s['angle_deg']:>5.1f} +- {s['angle_sigma_deg']:<4.1f} {s['chi2']:>8.2g}")
            head = " " * len(head)


def figure(solutions):
    fig = Figure(figsize=(figures.SINGLE_COLUMN_CM / 2.54, 0.8 * figures.SINGLE_COLUMN_CM / 2.54),
                 layout="constrained")
    ax = fig.add_subplot()
    for k, (energy, angle) in enumerate(PARTICLES):
        colour = f"C{k}"
        ax.plot(energy, angle, "x", color=colour, label=f"track {k}")
        found = solutions[(solutions["index"] == k) & (solutions["branch"] >= 0)]
        ax.errorbar(found["energy_MeV"], found["angle_deg"], xerr=found["energy_sigma_MeV"],
                    yerr=found["angle_sigma_deg"], fmt="o", color=colour, markersize=2, elinewidth=0.8)
    ax.set_xlabel("energy (MeV)")
    ax.set_ylabel("angle from the surface (\u00b0)")
    ax.legend(loc="lower right", frameon=False)
    return fig


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--figure", metavar="OUT_DIR", help="write the energy-angle figure there")
    args = parser.parse_args()
    tracks = measure(np.random.default_rng(14))
    solutions = kv.invert(measurements=tracks, sigma=SIGMA_UM, **ETCHING)
    print_table(tracks, solutions)
    if args.figure:
        os.makedirs(args.figure, exist_ok=True)
        for path in figures.save(figure(solutions), os.path.join(args.figure, "invert_tracks"), ("png", "pdf")):
            print(path)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a batch of varied dialogue runs, one folder each with INPUT.DAT and the typed answers.

The batch is the same for the same seed: energies 0.1-10 MeV, angles 0-90 degrees, etching
times 0.5-20 h, bulk etch rates 0.5-3 um/h, every CR-39 law with default or own constants and
the second material, plane and point counts 2-60, fineness 1-3. Some runs end early (no track,
a law refused, an energy the table does not reach): that is part of what is timed.

usage: varied_runs.py FOLDER [COUNT] [SEED]
"""
import os
import random
import sys

# Own constants that the law vetting accepts, per law (A1..A4, or A1..A5 for law 1).
OWN_CONSTANTS = {1: "0.1 1 1.27 0.01 10", 2: "0.12 0.9\n1.4 1.0"}
BLANK_LINES = 12  # pauses and any question a run asks again


def one_run(rng):
    detector = rng.choice("CCCCCM")
    values = [detector, f"{rng.uniform(0.1, 10):.4f}", f"{rng.uniform(0.5, 20):.3f}",
              f"{rng.uniform(0.5, 3):.3f}", f"{rng.uniform(0, 90):.3f}"]
    answers = ["F"]
    if detector == "C":
        law = rng.randint(1, 5)
        answers.append(str(law))
        if law in OWN_CONSTANTS:  # laws 3 to 5 have fixed constants and ask nothing
            if rng.random() < 0.3:
                answers += ["M", OWN_CONSTANTS[law], ""]
            else:
                answers.append("D")
    answers += [str(rng.randint(2, 60)), str(rng.randint(2, 60)), str(rng.randint(1, 3))]
    return "\n".join(values) + "\n", "\n".join(answers) + "\n" * (BLANK_LINES + 1)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261224
    rng = random.Random(seed)
    for i in range(count):
        run = os.path.join(folder, f"run{i:03d}")
        os.makedirs(run, exist_ok=True)
        parameters, answers = one_run(rng)
        with open(os.path.join(run, "INPUT.DAT"), "w") as f:
            f.write(parameters)
        with open(os.path.join(run, "answers.txt"), "w") as f:
            f.write(answers)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# An exposure of many histories split over a Slurm job array: every task runs the histories
# of one shard (blocks of histories I, I+N, I+2N, ...) on the cores Slurm gave it and writes
# its part; the join step adds the parts' exact sums and writes the same exposure.json,
# tracks.csv and histograms.csv as one run of all the histories with the same seed.
#
#   sbatch --array=0-15 examples/slurm_expose.sh                 # 16 shards
#   sbatch --dependency=afterok:JOBID examples/slurm_expose.sh join 16
#
#SBATCH --job-name=korvandelite-expose
#SBATCH --cpus-per-task=8
#SBATCH --time=01:00:00
#SBATCH --output=expose-%A_%a.log
set -euo pipefail

config=${EXPOSURE:-examples/radon_chamber.toml}
out=${EXPOSE_OUT:-exposure}      # folder of the parts and of the joined results
shards=${SHARDS:-16}             # must match the --array range: 0 to shards-1
histories=${HISTORIES:-1000000000}
seed=${SEED:-1}

if [[ ${1:-} == join ]]; then
  shards=${2:-$shards}
  parts=()
  for ((i = 0; i < shards; ++i)); do parts+=("$out/parts/exposure_part_${i}_of_${shards}.json"); done
  korvandelite expose --join "${parts[@]}" --out "$out"
  echo "joined $shards parts into $out/exposure.json, tracks.csv, histograms.csv"
  exit 0
fi

i=${SLURM_ARRAY_TASK_ID:?run as a job array: sbatch --array=0-$((shards - 1)) $0}
# Every shard is given the same configuration, histories and seed; only --shard differs.
korvandelite expose "$config" --histories "$histories" --seed "$seed" \
                    --threads "${SLURM_CPUS_PER_TASK:-0}" --shard "$i/$shards" --out "$out/parts"

#!/usr/bin/env bash
# A sweep too large for one machine, split over a Slurm job array: every task computes one
# shard (combinations I, I+N, I+2N, ...) on the cores Slurm gave it, and the last step joins
# the parts into one CSV in sweep order.
#
#   sbatch --array=0-15 examples/slurm_sweep.sh          # 16 shards
#   sbatch --dependency=afterok:JOBID examples/slurm_sweep.sh join 16
#
#SBATCH --job-name=korvandelite-sweep
#SBATCH --cpus-per-task=8
#SBATCH --time=02:00:00
#SBATCH --output=sweep-%A_%a.log
set -euo pipefail

out=${SWEEP_OUT:-sweep}          # folder of the parts and of the joined table
shards=${SHARDS:-16}             # must match the --array range: 0 to shards-1

if [[ ${1:-} == join ]]; then
  shards=${2:-$shards}
  # Shard 0 holds the header row; the other parts only rows. Concatenated in shard order
  # they are one CSV; sorted by index (the first column) they are in sweep order.
  {
    head -n 1 "$out/part-0.csv"
    for ((i = 0; i < shards; ++i)); do
      tail -n +"$([[ $i == 0 ]] && echo 2 || echo 1)" "$out/part-$i.csv"
    done | sort -t, -k1,1n
  } > "$out/sweep.csv"
  echo "joined $shards parts: $out/sweep.csv ($(($(wc -l < "$out/sweep.csv") - 1)) rows)"
  exit 0
fi

i=${SLURM_ARRAY_TASK_ID:?run as a job array: sbatch --array=0-$((shards - 1)) $0}
korvandelite sweep --law 1 --energy 1:8:0.05 --time 4:10:0.5 --vb 1.2 --angle 10:90:1 \
                   --planes 10 --points 20 --fineness 2 --optics \
                   --threads "${SLURM_CPUS_PER_TASK:-0}" --shard "$i/$shards" \
                   --out "$out/part-$i.csv"

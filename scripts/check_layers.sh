#!/usr/bin/env bash
# Fails when a file of src/ includes a folder of src/ above its own: the folders are layers,
# listed here from the bottom, and each may include only itself and those below it.
# console/ (the run's window: its lines and recorded drawing) lies below the physics, which
# writes and draws on it; the keyboard does not: the physics is asked its questions through
# track/track_questions.h, and only dialogue/ and above read typed answers.
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(model io parallel picture console etch_model track optics appearance inversion exposure imaging window dialogue commands library)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
# The public headers (include/korvandelite) are the library layer's: only it implements them.
rank[korvandelite]=${rank[library]}
status=0
while IFS= read -r file; do
  folder=${file%%/*}
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "$file: the folder $folder is not a known layer (add it to scripts/check_layers.sh)"
    status=1
    continue
  fi
  while IFS= read -r included; do
    target=${included%%/*}
    [[ $target == "$included" ]] && continue
    if [[ -z ${rank[$target]+set} ]]; then
      echo "$file includes $included: $target is not a known layer"
      status=1
    elif ((rank[$target] > rank[$folder])); then
      echo "$file includes $included: $target is above $folder"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
# The physics reads no typed answer.
for folder in console track optics appearance; do
  if grep -rlis 'keyboard' "$folder"; then
    echo "^ $folder/ mentions the keyboard: its questions go through TrackQuestions"
    status=1
  fi
done
if ((status == 0)); then echo "layers: no folder of src/ includes a folder above it, and no keyboard below dialogue/"; fi
exit $status

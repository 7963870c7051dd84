# Sourced by the tests of the check scripts that plant a fault in a copy of
# one source file. The test defines source_root and copy_into FILE NAME,
# which copies FILE (and what the check needs beside it) into a fresh root
# under its work folder and prints that root.
source "$(dirname "${BASH_SOURCE[0]}")/python_once.sh"

# copy FILE into a fresh root under $work/NAME with PLANT in place of
# NAMED, at the first line of FILE that holds it: plant_copy FILE NAME
# NAMED PLANT. Sets planted to the root and line to that line's number.
plant_copy() {
  local file=$1 name=$2 named=$3 plant=$4 k text=()
  # Read and written by the shell itself: a run plants dozens of copies,
  # and each program started costs a fork on a busy machine.
  mapfile -t text <"$source_root/$file"
  line=
  for k in "${!text[@]}"; do
    [[ ${text[$k]} == *"$named"* ]] && { line=$((k + 1)); break; }
  done
  [ -n "$line" ] || { echo "FAIL: no '$named' to replace in $file"; exit 1; }
  text[line - 1]=${text[line - 1]/"$named"/"$plant"}
  planted="$(copy_into "$file" "$name")"
  printf '%s\n' "${text[@]}" >"$planted/$file"
}

# Sourced by the tests of the check scripts that plant a fault in a copy of
# one source file. The test defines source_root and copy_into FILE NAME,
# which copies FILE (and what the check needs beside it) into a fresh root
# under its work folder and prints that root.

# copy FILE into a fresh root under $work/NAME with PLANT in place of
# NAMED, at the first line of FILE that holds it: plant_copy FILE NAME
# NAMED PLANT. Sets planted to the root and line to that line's number.
plant_copy() {
  local file=$1 name=$2 named=$3 plant=$4
  line="$(grep -nF -- "$named" "$source_root/$file" | head -1 | cut -d: -f1)"
  [ -n "$line" ] || { echo "FAIL: no '$named' to replace in $file"; exit 1; }
  planted="$(copy_into "$file" "$name")"
  python3 -c 'import sys
path, line, named, plant = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
lines = open(path).read().split("\n")
lines[line - 1] = lines[line - 1].replace(named, plant, 1)
open(path, "w").write("\n".join(lines))' "$planted/$file" "$line" "$named" "$plant"
}

#!/usr/bin/env bash
# Times the formula engine on a corpus of 10,000 formulas (the lines of
# bench/formula_corpus.tex, repeated) with the release build's kx_bench:
# TeX to MathML alone, the MathML layout alone, and both; then pandoc's
# TeX-to-MathML conversion of the same 10,000 formulas (one pandoc run over
# a document of display formulas, start-up included, best of a few runs)
# when pandoc is installed, and the ratio of the converter's rate to
# pandoc's.
#
# usage: bench/run_formula_bench.sh [--runs N] [--build-dir DIR] [--install]
#   --runs N         best of N pandoc runs (default 3)
#   --build-dir DIR  the release build folder (default build/), configured
#                    and built with CMAKE_BUILD_TYPE=Release when needed
#   --install        install the Debian package pandoc first (apt-get)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh

runs=3
build_dir=build
install=0
bench_option() {
  case "$1" in
    --install) install=1; bench_taken=1 ;;
    *) bench_stop "unknown argument $1" ;;
  esac
}
bench_read_options "$@"
((${#bench_words[@]} == 0)) || bench_stop "unknown argument ${bench_words[0]}"

if ((install)); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq pandoc
fi

bench_build_release kx_bench

formulas=10000
json=$(mktemp)
doc=$(mktemp)
trap 'rm -f "$json" "$doc"' EXIT
"$build_dir/bin/kx_bench" --benchmark_filter='Corpus' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$json"

rate() {  # the median items per second of a benchmark
  python3 -c 'import json,sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2] + "_median": print("%.0f" % b["items_per_second"])' "$json" "$1"
}
convert=$(rate BM_TexToMathMLCorpus)
layout=$(rate BM_MathMLLayoutCorpus)
both=$(rate BM_ConvertAndLayOutCorpus)
printf '%-34s %14s\n' "10,000 formulas" "formulas/s"
printf '%-34s %14s\n' "TeX to MathML (TexToMathML)" "$convert"
printf '%-34s %14s\n' "MathML layout (MathMLLayout)" "$layout"
printf '%-34s %14s\n' "conversion and layout" "$both"

if ! command -v pandoc > /dev/null 2>&1; then
  echo "pandoc is not installed (--install installs it): no peer figure"
  exit 0
fi
mapfile -t lines < <(grep -v '^$' bench/formula_corpus.tex)
for ((k = 0; k < formulas; ++k)); do
  printf '$$%s$$\n\n' "${lines[k % ${#lines[@]}]}"
done > "$doc"
best=""
for ((r = 0; r < runs; ++r)); do
  start=$(date +%s.%N)
  pandoc -f latex -t html --mathml "$doc" > /dev/null 2>&1
  end=$(date +%s.%N)
  t=$(python3 -c "print($end - $start)")
  if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
done
peer=$(python3 -c "print('%.0f' % ($formulas / $best))")
printf '%-34s %14s   (%s, %.2f s)\n' "pandoc --mathml" "$peer" "$(pandoc --version | head -1)" "$best"
python3 -c "print('TexToMathML is %.0f times as fast as pandoc; with the layout %.0f times' % ($convert / $peer, $both / $peer))"

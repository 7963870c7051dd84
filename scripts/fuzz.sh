#!/usr/bin/env bash
# Builds fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, writes their seed corpora, and
# fuzzes each in turn for the given number of seconds (default 60).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Targets: image (the context-image reader, the default), compile (source
# text through the compiler, never run), regexp (patterns and subjects;
# the planned scan against the scan of every position),
# format (sprintf, fprintf's encoded text and sscanf formats), xml (the XML
# parser and the DOM queries), markup (wiki markup in every format), tex
# (TeX formulas through the converter, the MathML layout and drawing),
# render (display lists through the figure renderer), interact (the
# figure interaction's presses, drags, wheel and text-field keys over such
# lists), app (application file texts through the application compiler,
# never run), dump (application dumps through the restore, a paint and a
# second dump), settings (the runtime's settings file read, written back
# and read again), exchange (exchange text through an application's
# import entry, its expressions run restricted), or all.
# KX_FUZZ_SEED fixes libFuzzer's random seed (default 0: a fresh one).
# Exits non-zero when a fuzzer finds a crash, a hang, a leak or a sanitizer
# report; the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(image); fi
if [ "${targets[*]}" = all ]; then targets=(image compile regexp format xml markup tex render interact app dump settings exchange); fi
source scripts/deps.sh
kx_install_missing clang

# libFuzzer's runtime ships with clang's runtime package of the same version.
runtime_dir=$(clang --print-runtime-dir)
if [ ! -e "$runtime_dir/libclang_rt.fuzzer-x86_64.a" ] &&
   [ ! -e "$runtime_dir/libclang_rt.fuzzer.a" ]; then
  major=$(clang -dumpversion | cut -d. -f1)
  kx_install_missing "libclang-rt-${major}-dev"
fi

# Seed corpora of the text targets. The first byte of an input chooses
# the mode (see the target's source).
seed_compile() {  # each case of the ZPA tests as a command line ('x', even)
  awk -v out="$1" '/^=== /{n++; f = sprintf("%s/zpa-%04d", out, n); printf "x" > f; on = 1; next}
                   /^--- /{on = 0; next} on {print >> f}' tests/zpa/*.zpa
  local f
  for f in $(grep -l '^function' "$1"/zpa-*); do  # and as a function file ('y', odd)
    { printf 'y'; tail -c +2 "$f"; } > "$1/file-${f##*/zpa-}"
  done
}
seed_regexp() {  # flags, pattern length, pattern, subject
  printf '\x00\x05a(b+)cxxabbbcabc' > "$1/groups"
  printf '\x0d\x0c(\\w+)\\s\\1 *the the cat' > "$1/backref"
  printf '\x0c\x1a^(a|ab)*c{2,}$|[[:digit:]]aababcc9' > "$1/anchors"
  printf '\x00\x0a(x+x+)+y\\dxxxxxxxxxxxxxxxxxxxxy' > "$1/nested"
  printf '\x04\x0f[^a-z]\\x41.*?\\.ABC.def..' > "$1/classes"
}
seed_format() {  # mode, format, NUL, values or input
  printf '\x00%%5.2f|%%-8s|%%+d|%%x|%%e|%%g\x00abc' > "$1/printf"
  printf '\x04%%*.*f %%c%%s %%o%%X%%%%\x00hello' > "$1/star"
  printf '\x3c%%d %%i %%u %%5.3K %%N %%P\x000123456789abcdef' > "$1/int64"
  printf '\x01line\\n%%s\n%%#x\x00zz' > "$1/fprintf"
  printf '\x02%%d,%%f %%s %%c%%[a-z]%%*d\x0012,3.5 word x abc 7' > "$1/sscanf"
  printf '\x0e%%4c%%2d%%x%%o%%e%%g\x00abcd12ff17 1e3 -inf nan' > "$1/widths"
}
seed_xml() {  # flags (HTML, skipBlanks, UTF-16, buffer size), document
  printf '\x02<a>x</a><svg:rect x='"'"'1'"'"'/>' > "$1/elements"
  printf '\x0aa &lt; b &#x41;&#66; &#x1F600; &#xD800; &#0; &foo; &#12a; &a b;' > "$1/entities"
  printf '\x02<?xml version="1.0"?><!DOCTYPE a SYSTEM "x>y"><!-- c --><r id="x"><![CDATA[<x>&amp;]]><b/>t</r>' > "$1/items"
  printf '\x43<INPUT Checked><td width=50%%><script>if (a<b) x</script><!-- a -- b --></P>' > "$1/html"
  printf '\x06<\x00a\x00>\x00x\x00<\x00/\x00a\x00>\x00' > "$1/utf16"
  printf '\x00<r><a x="p&#0;q" b="2"/><a>  x  </a><![CDATA[cut' > "$1/cut"
}
seed_markup() {  # format and buffer size, markup text
  printf '\x00Hello **world**\n\n= Title =\ntext\n* a\n** b\n* c' > "$1/plain"
  printf '\x13**a//b**c//\n|=A|=B\n|1|2\n[[abc://d/e|site]] {{img|alt}}' > "$1/html"
  printf '\x04\xc3\xa9 \xf0\x9f\x98\x80 {x}\n# one\n# two\n{{{\ncode  x\n }}}\n}}}' > "$1/rtf"
  printf '\x1550%% of x_1 ~** x <<toc>> y\n; term : text\n:: deep\n----' > "$1/latex"
  printf '\x07= Title =\nSome **bold** text\nx^^2^^ H,,2,,O [[abc://d|site]]' > "$1/runs"
}
seed_tex() {  # options and decoder, work-area size, formula (see the target's source)
  printf '\x07\x10\\frac{a+b}{c^2}' > "$1/frac"
  printf '\x0f\x00\\sum_{i=1}^n x_i^2 \\leq \\left( \\int_0^1 f \\right)' > "$1/limits"
  printf '\x07\x40\\begin{array}{lr} a & b \\\\ c & d \\end{array}' > "$1/array"
  printf '\x05\x08\\pmatrix{1 & 2 \\cr 3 & 4} + \\root 3 \\of x + {\\bf y}' > "$1/matrix"
  printf '\x17\x20$\x00x\x00^\x002\x00$\x00' > "$1/utf16"
  printf '\xa0\x00<mrow><mfrac><mn>1</mn><mi>x</mi></mfrac><mo>&sum;</mo><msqrt><mi>y</mi></msqrt></mrow>' > "$1/mathml"
}

seed_render() {  # scale and option bytes, scratch size, then the list as doubles
  python3 - "$1" <<'PY'
import struct, sys
def record(code, payload):
    return [code, -1, -1, len(payload)] + payload
style = [0, struct.unpack('<d', bytes([95, 0, 0, 0, 0, 0, 0, 0]))[0], 0, 0, 0,
         struct.unpack('<d', bytes([111, 0, 0, 0, 0, 0, 0, 0]))[0], 0, 0]
line = record(1, style + [3, 1, 2, 3, 4, float('nan'), 6])
legend = record(62, [1, 1, 0, 0, 0, 0] + style + [struct.unpack('<d', b'a' + bytes(7))[0]])
image = record(10, [0, 2, 2, 0, 0, 2, 2, struct.unpack('<d', bytes([0, 64, 128, 255, 0, 0, 0, 0]))[0]])
ticks = record(63, [0, 2, 1, 5, 1, 3, 3, struct.unpack('<d', b'a\nb' + bytes(5))[0]])
for name, head, records in [('line', b'\x00\x01\x40', line + legend),
                            ('image', b'\x03\x02\x80', record(13, [1, 1, 0, 0]) + image),
                            ('ticks', b'\x10\x0a\x10', ticks + line)]:
    data = head + bytes(5) + struct.pack('<%dd' % (5 + len(records)),
                                          *(record(78, [0]) + records))
    open(sys.argv[1] + '/' + name, 'wb').write(data)
PY
}

seed_interact() {  # window flags, mode, handlers, event count, 16 events, then the list
  python3 - "$1" <<'PY'
import struct, sys
def record(code, ids, payload):
    return [code, ids, 1, len(payload)] + payload
def pixel(v):  # see EventCoordinate in the target
    return v if isinstance(v, int) else int((v + 200) * 32)
def event(kind, x=0.0, y=0.0, selector=0):
    return struct.pack('<BBHH', kind, selector, pixel(x), pixel(y))
def key(k):  # a known key by its index, or a character as its code
    return event(4, 0.0, 0.0, k) if k < 12 else struct.pack('<BBHH', 4, 255, k, 0)
NAN, INF, HUGE = 0xFFF8, 0xFFF9, 0xFFFB
text = b'v\x0012' + bytes(12)
field = [100, 300, 100, 130, 0, 0, 1, 10, 16] + list(struct.unpack('<2d', text))
seeds = {
    # flags, mode, handlers (mousedown, mousedrag, mouseup), events, records; the
    # controls are pressed where the first paint puts them
    'slider': (0x05, 1, 0x0b, [event(0, 420.0, 170.0), event(1, 470.0, 172.0),
                               event(1, NAN, 170.0), event(2)],
               record(66, 1, [0, 1, -1, 100, 500, 170, 11, 1, 0.5, 1, 0])),
    'checkboxes': (0x05, 1, 0x0b, [event(0, 150.0, 170.0), event(1, 220.0, 170.0), event(2)],
                   record(73, -1, [2, 50, 120]) + record(69, 2, [5, 0, 3, 100, 120, 0, 0])),
    'popup': (0x05, 1, 0x0b, [event(0, 320.0, 170.0), event(1, 320.0, 200.0), event(2),
                              event(3, 320.0, 170.0)],
              record(71, 3, [2, 0, 3, 0, 0, 100, 300, 100, 120, 0, 0, 0, 0,
                             struct.unpack('<d', b'a\nb\nc' + bytes(3))[0]])),
    'field': (0x05, 1, 0x03, [event(0, 400.0, 155.0)] +
              [key(k) for k in (ord('1'), 10, 4, 2, 5, 6)] + [event(0, 400.0, 180.0), key(8)],
              record(72, 4, field) + record(72, 5, [100, 300, 140, 170] + field[4:])),
    'line': (0x00, 1, 0x0b, [event(0, 150.0, 200.0), event(1, 200.0, 250.0), event(1, HUGE, INF),
                             event(2), event(3 | 0x10, 300.0, 170.0), event(0x08, 150.0, 200.0),
                             event(1, 100.0, 100.0), event(2)],
             record(1, 6, [0] * 8 + [3, 1, 2, 3, 1, 4, 9])),
    }
for name, (flags, mode, handlers, events, records) in seeds.items():
    head = bytes([flags, mode, handlers, len(events), 0, 0, 0, 0])
    body = b''.join(events).ljust(96, b'\0')
    data = head + body + struct.pack('<%dd' % (5 + len(records)), *([78, 0, 0, 1, 0] + records))
    open(sys.argv[1] + '/' + name, 'wb').write(data)
PY
}

seed_settings() {  # settings files: the runtime's groups, and lines GLib refuses
  printf '[1.0]\nMemMin=0x1000000\nMemMax=99999999999\nFormatType=E\nFormatNDigits=10\n' > "$1/main"
  printf '[1.0]\nFormatNDigits=10\nnot a key line\n[Recent File List]\nFile1=/a.kx\n' > "$1/bad-line"
  printf '[1.0]\nBkColor=0xFF00FF\nFigFontName=Liberation Sans\nWindowLeft=10\n[BarSettings]\nBar0=1\n' > "$1/font-bars"
  printf '# comment\n[1.0\nKey\xff=\xc3\x28\n[]\nX=1\n' > "$1/broken"
}
seed_exchange() {  # bit 0 of the first byte: the exchange header before the text
  printf '\x01struct(%s, inline(%s))' "'f'" "'x + 1'" > "$1/inline"
  printf '\x01{@sin, @(x) 2 * x, [1 2; 3 4], %s}' "'text'" > "$1/values"
  printf '\x01str2fun(%s)' "'abs'" > "$1/reference"
  printf '\x001 2 3\n4 5 6\n' > "$1/plain"
  printf '\x00%%KX xdata "m"\n1:10' > "$1/header"
}
seed_app() {  # memory choice (bit 0: a small one), then each application file of the repository
  local f n=0
  for f in examples/*.kx tests/apps/kestrix/cases/*.kx; do
    n=$((n + 1))
    { printf '\x00'; cat "$f"; } > "$1/app-$n"
    { printf '\x01'; cat "$f"; } > "$1/small-$n"
  done
}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF
programs=()
for t in "${targets[@]}"; do
  case "$t" in
    image) programs+=(restore_image_fuzz restore_image_seeds) ;;
    compile) programs+=(compile_source_fuzz) ;;
    regexp | format) programs+=("${t}_fuzz") ;;
    xml) programs+=(xml_parse_fuzz) ;;
    markup) programs+=(markup_convert_fuzz) ;;
    tex) programs+=(tex_convert_fuzz) ;;
    render) programs+=(display_list_fuzz) ;;
    interact) programs+=(interaction_fuzz) ;;
    app) programs+=(app_source_fuzz) ;;
    dump) programs+=(instance_dump_fuzz instance_dump_seeds) ;;
    settings) programs+=(settings_fuzz) ;;
    exchange) programs+=(exchange_text_fuzz) ;;
    *) echo "fuzz.sh: unknown target $t (image, compile, regexp, format, xml, markup, tex, render, interact, app, dump, settings, exchange, all)" >&2
       exit 2 ;;
  esac
done
cmake --build build-fuzz -j "$(nproc)" --target "${programs[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/artifacts
seed=(-seed="${KX_FUZZ_SEED:-0}")
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  rm -rf "$corpus"
  mkdir -p "$corpus"
  case "$t" in
    image)
      build-fuzz/bin/restore_image_seeds "$corpus"
      build-fuzz/bin/restore_image_fuzz "${seed[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 "$corpus"
      ;;
    dump)
      build-fuzz/bin/instance_dump_seeds "$corpus"
      build-fuzz/bin/instance_dump_fuzz "${seed[@]}" -max_total_time="$seconds" -timeout=5 \
        -rss_limit_mb=2048 -artifact_prefix=build-fuzz/artifacts/dump- -print_final_stats=1 "$corpus"
      ;;
    *)
      program=${t}_fuzz
      if [ "$t" = compile ]; then program=compile_source_fuzz; fi
      if [ "$t" = xml ]; then program=xml_parse_fuzz; fi
      if [ "$t" = markup ]; then program=markup_convert_fuzz; fi
      if [ "$t" = tex ]; then program=tex_convert_fuzz; fi
      if [ "$t" = render ]; then program=display_list_fuzz; fi
      if [ "$t" = app ]; then program=app_source_fuzz; fi
      if [ "$t" = interact ]; then program=interaction_fuzz; fi
      if [ "$t" = exchange ]; then program=exchange_text_fuzz; fi
      "seed_$t" "$corpus"
      dict=()
      if [ -e "fuzz/${program%_fuzz}.dict" ]; then dict=(-dict="fuzz/${program%_fuzz}.dict"); fi
      "build-fuzz/bin/$program" "${dict[@]}" "${seed[@]}" -max_total_time="$seconds" -timeout=5 -max_len=4096 \
        -rss_limit_mb=2048 -artifact_prefix="build-fuzz/artifacts/$t-" -print_final_stats=1 \
        "$corpus"
      ;;
  esac
done

#!/usr/bin/env bash
# scripts/check_status.sh against copies of source files: each file as it
# is passes, the same file with a status written as a number (or made a
# status by a cast, or a code returned as a plain int) fails and names the
# line, and numbers that are no statuses keep passing.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
check="$source_root/scripts/check_status.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# copy FILE into a fresh root under $work/NAME, beside the status names
# and the code types the check reads; prints the root.
copy_into() {
  mkdir -p "$work/$2"
  (cd "$source_root" &&
     cp --parents engine/status/status.h markup/xml_parser.h markup/tex_reader.h \
        markup/markup_convert.h engine/text_kernels/regex_compile.h engine/text_kernels/regex_match.h \
        engine/text_kernels/basen.h engine/machine/frames.h "$1" "$work/$2")
  echo "$work/$2"
}

source "$source_root/tests/plant_copy.sh"

# Each row: file | named text in the source | the same with a number
# planted | what the check must say about that line. A status of two or
# more digits returned by any integer function, whole or in either branch
# of a conditional; single digits where the code says the numbers are
# statuses: in a function that returns named statuses, in a switch on a
# status. The display.cpp row plants a 1 in a status function; then rows
# compare a status with a number, on either side (objects.cpp: a variable
# declared Status under a name of its own), make a number a status by a
# cast, and declare a function that returns an XML code as int; the last
# rows let a status leave its type (machine_state.cpp: kept in an int or a
# bool, dropped through std::ignore, folded by (void)(...), tested by an
# empty if), and the apply.cpp rows take the check off one step of a chain,
# whose status the next step then overwrites unread. Then a status's
# .code() compared with a number or switched on under a name of its own,
# its bits taken out of its type, a status folded by ! into a value, and
# the first status of a chain lost through a kept pointer, in both arms of
# an if, after a comma or through std::tie. Then the other spellings of the
# same: a comparison inside a return or of an integer copy of the code, a
# number made a status by bit_cast, a status declared [[maybe_unused]] or
# tested by a conditional that drops the answer, a store twice under an
# alias of the type or through a reference, a static_cast<void> without a
# reason. Last a call discarded by (void) whose reason is taken off its
# line, or off the line above it.
chain="if (status == 0) status = PushRealScalar(ctx, n);"
plants=(
  "app/framework/app_functions.cpp|return kKxNonexistentInstance;|return 10043;|returns 10043"
  "app/framework/app_functions.cpp|return kKxNonexistentInstance;|return w != nullptr ? 0 : 10043;|returns 10043"
  "app/framework/app_functions.cpp|return kKxNonexistentInstance;|return w == nullptr ? 10043 : 0;|returns 10043"
  "app/framework/app_compiler.cpp|if (Status status = ReserveScratch(ctx, cells, &scratch)) return status;|if (ReserveScratch(ctx, cells, &scratch) != 0) return 3;|CheckMakeCycles returns 3 beside named statuses"
  "app/framework/app_compiler.cpp|return reported ? kKxCircularMake : kOk;|return reported ? 7 : kOk;|CheckMakeCycles returns 7 beside named statuses"
  "app/framework/framework_memory.cpp|case kErrCompOutOfMemory.code():|case 186:|case 186 in a switch on a status"
  "app/framework/framework_memory.cpp|case kErrStackOverflow.code():|case 1:|case 1 in a switch on a status"
  "engine/machine/subscript.cpp|case kErrNonIntArg.code():|case 102:|case 102 in a switch on a status"
  "engine/streams/display.cpp|if (!PlainMatrixShape(d, &rows, &cols)) return kErrWrongArgType;|if (!PlainMatrixShape(d, &rows, &cols)) return 1;|AppendPreview returns 1 beside named statuses"
  "engine/streams/printf.cpp|if (!readable) return kErrWrongType;|if (!readable) return 1;|OpenArgument returns 1 beside named statuses"
  "app/framework/handler_engine.cpp|status == kErrDataOverflow && written|status == 3 && written|status compared with 3"
  "app/framework/dialog_builtins.cpp|status != kErrDataOverflow|status != 3|status compared with 3"
  "markup/markup_convert.cpp|if (status == kMarkupEndText && direct)|if (3 == status && direct)|status compared with 3"
  "engine/extensions/extension_calls.cpp|r.error != 0 ? Status::FromCode(r.error)|r.error != -1 ? Status::FromCode(r.error)|r.error compared with -1"
  "engine/machine/objects.cpp|if (s == kErrUndefFun) DropCurrentError(ctx);|if (s == 29) DropCurrentError(ctx);|s compared with 29"
  "app/framework/app_functions.cpp|return kKxNonexistentInstance;|return static_cast<Status>(10043);|a number made a status"
  "app/framework/app_functions.cpp|return kKxNonexistentInstance;|return Status{10043};|a number made a status"
  "app/framework/app_functions.cpp|return kKxNonexistentInstance;|return Status::FromCode(10043);|a number made a status"
  "markup/xml_parser.cpp|XmlErrorCode Refill(|int Refill(|Refill is declared int and returns kXmlOk"
  "engine/core/machine_state.cpp|UnwindFrames(ctx, mark.frameIndex + 1);|const int32_t unwound = UnwindFramesService(ctx, mark.frameIndex + 1); (void)unwound;|the status of UnwindFramesService kept as int32_t unwound"
  "engine/core/machine_state.cpp|UnwindFrames(ctx, mark.frameIndex + 1);|bool unwound = UnwindFramesService(ctx, mark.frameIndex + 1); (void)unwound;|the status of UnwindFramesService kept as bool unwound"
  "engine/core/machine_state.cpp|UnwindFrames(ctx, mark.frameIndex + 1);|std::ignore = UnwindFramesService(ctx, mark.frameIndex + 1);|dropped through std::ignore"
  "engine/core/machine_state.cpp|UnwindFrames(ctx, mark.frameIndex + 1);|(void)(UnwindFramesService(ctx, mark.frameIndex + 1) == kOk);|discarded by (void)(...)"
  "engine/core/machine_state.cpp|UnwindFrames(ctx, mark.frameIndex + 1);|if (UnwindFramesService(ctx, mark.frameIndex + 1)) {}|an if with an empty body"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|status = PushRealScalar(ctx, n);|status stored again before the status stored at line"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, static_cast<double>(total));|status = PushRealScalar(ctx, static_cast<double>(total));|status stored again before the status stored at line"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|if (status.code() == 29) return kErrBadArg;|status compared with 29"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|if (29 != status.code()) return kErrBadArg;|status compared with 29"
  "engine/machine/objects.cpp|if (s == kErrUndefFun) DropCurrentError(ctx);|if (s.code() == 29) DropCurrentError(ctx);|s compared with 29"
  "engine/machine/objects.cpp|if (s == kErrUndefFun) DropCurrentError(ctx);|switch (s.code()) { case 29: DropCurrentError(ctx); break; default: break; }|case 29 in a switch on a status"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|int raw = 0; std::memcpy(&raw, &status, sizeof raw); if (raw == 29) return kErrBadArg;|the bits of status taken by std::memcpy"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|if (std::bit_cast<int>(status) == 29) return kErrBadArg;|the bits of status taken by std::bit_cast"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|reinterpret_cast<int&>(status) = 29;|the bits of status taken by reinterpret_cast"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|const int failed = !DropZeroImaginaryPart(ctx); if (failed == 1) return kErrBadArg;|the status of DropZeroImaginaryPart folded by !"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|Status* again = &status; *again = PushRealScalar(ctx, n);|the address of status kept"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|if (n > 0) status = PushRealScalar(ctx, 1); else status = PushRealScalar(ctx, -1);|status stored in both arms of an if before the status stored at line"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|status = PushRealScalar(ctx, n), status = PushRealScalar(ctx, -n);|status stored again before the status stored at line"
  "engine/machine/apply.cpp|if (status == 0) status = PushRealScalar(ctx, n);|std::tie(status) = std::make_tuple(PushRealScalar(ctx, n));|status stored through std::tie"
  "engine/machine/apply.cpp|$chain|return status.code() == 29 ? kErrBadArg : status;|status compared with 29"
  "engine/machine/apply.cpp|$chain|const int32_t raw = status.code(); if (raw == 29) return kErrBadArg;|raw compared with 29"
  "engine/machine/apply.cpp|$chain|if (n < 0) return std::bit_cast<Status>(n);|a number made a status"
  "engine/machine/apply.cpp|$chain|[[maybe_unused]] const Status again = PushRealScalar(ctx, n);|again declared [[maybe_unused]]"
  "engine/machine/apply.cpp|$chain|DropZeroImaginaryPart(ctx) ? void() : void();|the status of DropZeroImaginaryPart tested and the answer dropped"
  "engine/machine/apply.cpp|$chain|using Outcome = Status; Outcome again = PushRealScalar(ctx, n); again = PushRealScalar(ctx, -n); if (again) return again;|again stored again before the status stored at line"
  "engine/machine/apply.cpp|$chain|Status& again = status; again = PushRealScalar(ctx, n);|a reference to status kept"
  "engine/machine/apply.cpp|$chain|static_cast<void>(PushRealScalar(ctx, n));|discarded by (void) without its reason beside it"
  "engine/machine/traceback.cpp|(void)Streams().writeNewline(ctx, kStderrDescriptor);                   // nowhere to report it|(void)Streams().writeNewline(ctx, kStderrDescriptor);|discarded by (void) without its reason beside it"
  "engine/machine/args.cpp|// Every position was checked above.|(void)GetMatrixArg(ctx, firstPosition, &rows, &cols, &re, nullptr);|discarded by (void) without its reason beside it"
)
# Each file's unchanged copy is checked once, before its first plant.
declare -A passed_clean
for k in "${!plants[@]}"; do
  IFS='|' read -r file named plant message <<<"${plants[$k]}"
  if [ -z "${passed_clean[$file]:-}" ]; then
    clean="$(copy_into "$file" "clean$k")"
    "$check" "$clean" >/dev/null || { echo "FAIL: the unchanged $file was rejected"; exit 1; }
    passed_clean[$file]=1
  fi
  plant_copy "$file" "planted$k" "$named" "$plant"
  if output="$("$check" "$planted")"; then
    echo "FAIL: a planted '$plant' in $file passed the check"; exit 1
  fi
  grep -F "$file:$line: " <<<"$output" | grep -qF "$message" ||
    { echo "FAIL: the check did not name $file:$line for '$plant'"; echo "$output"; exit 1; }
done

# Numbers that are not statuses keep passing: the clean copies above hold a
# lambda's -1 inside a status function (app_compiler.cpp); here listed digit
# values, and a switch over the
# parts of a scale overview with bare labels beside switches on named
# actions.
for file in engine/streams/scanf.cpp graphics/render/interact/pointer_events.cpp; do
  root="$(copy_into "$file" "numbers$(basename "$file" .cpp)")"
  "$check" "$root" >/dev/null || { echo "FAIL: the numbers of $file were taken for statuses"; exit 1; }
done

# Forms that lose nothing keep passing, each in place of the named text: a
# declaration's initial success stored over (as a declaration without an
# initialiser is), a status's address handed to a call, a status tested
# by !, a guarded store in each arm of an if whose condition read it, and
# integers that hold no status compared with numbers, in a return too.
keeps=(
  "engine/machine/apply.cpp|Status status = nargout == 0 ? PushRealScalar(ctx, 0) : PushEmptyList(ctx);|Status status = kOk; status = nargout == 0 ? PushRealScalar(ctx, 0) : PushEmptyList(ctx);"
  "engine/machine/apply.cpp|Status status = nargout == 0 ? PushRealScalar(ctx, 0) : PushEmptyList(ctx);|Status status; status = nargout == 0 ? PushRealScalar(ctx, 0) : PushEmptyList(ctx);"
  "engine/machine/apply.cpp|$chain|if (status == 0) status = PushRealScalar(ctx, n); Keep(&status);"
  "engine/machine/apply.cpp|$chain|if (!DropZeroImaginaryPart(ctx)) status = kOk;"
  "engine/machine/apply.cpp|$chain|if (status == 0) status = PushRealScalar(ctx, n); else status = PushRealScalar(ctx, -n);"
  "engine/machine/apply.cpp|$chain|const int32_t count = n; if (count == 29) return kErrBadArg; return n == 29 ? kErrBadArg : status;"
)
for k in "${!keeps[@]}"; do
  IFS='|' read -r file named plant <<<"${keeps[$k]}"
  plant_copy "$file" "kept$k" "$named" "$plant"
  output="$("$check" "$planted")" || { echo "FAIL: '$plant' in $file was refused"; echo "$output"; exit 1; }
done
echo "check_status: planted statuses and labels caught, clean and listed files pass"

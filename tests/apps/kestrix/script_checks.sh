# Shared by the shell-script cases: `check WHAT GOT EXPECTED` reports a
# difference on standard error and marks the run failed ($failed, which
# the script exits with).
failed=0

check() {
  if [ "$2" != "$3" ]; then
    printf '%s differs:\n--- got\n%s\n--- expected\n%s\n' "$1" "$2" "$3" >&2
    failed=1
  fi
}

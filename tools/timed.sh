#!/usr/bin/env bash
# Runs a command and then prints how long it took, so `make test` shows where
# its time goes: tools/timed.sh LABEL COMMAND [ARGS...]. Exits with the
# command's status.
set -uo pipefail
label="$1"
shift
start=$(date +%s)
"$@"
status=$?
elapsed=$(($(date +%s) - start))
if [ "$status" -eq 0 ]; then
  printf '[time] %s: %d s\n' "$label" "$elapsed" >&2
else
  printf '[time] %s: %d s, failed (status %d)\n' "$label" "$elapsed" "$status" >&2
fi
exit "$status"

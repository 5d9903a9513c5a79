#!/bin/sh
# Stands in for zuvozez when help2man reads its --help and --version
# (package.sh installs it as "zuvozez" beside nothing else, with ZUVOZEZ
# naming the real program) and reshapes the help into the layout help2man
# reads: "Usage:" lines as a synopsis, each parameter on one line, one
# paragraph per example, the exit status as a section of its own, and no
# core count of the packaging machine.
set -eu
if [ "${1:-}" != "--help" ]; then
  exec "$ZUVOZEZ" "$@"
fi
"$ZUVOZEZ" --help | awk '
  /^Usage:$/ { usage = 1; first = 1; next }
  usage && /^  [^ ]/ { sub(/^  /, ""); print (first ? "Usage: " : "  or:  ") $0; first = 0; next }
  usage { usage = 0 }
  /^Parameters / { sub(/\("name"\)/, "(name)"); params = 1; print; next }
  params && /^    [^ ]/ { if (pending != "") print pending; pending = $0; next }
  params && /^                        / { sub(/^ +/, ""); print pending "; " $0; pending = ""; next }
  params { if (pending != "") print pending; pending = ""; params = 0 }
  /^Exit status: / { sub(/^Exit status: /, ""); print "Exit status:"; print "  " $0; exitst = 1; next }
  exitst && /^[^ ]/ && !/^Examples:/ { print "  " $0; next }
  exitst { exitst = 0 }
  /^Examples:$/ { examples = 1; print; next }
  examples && /^  / { print; print ""; next }
  { print }
' | sed -E 's/(one per core), [0-9]+ here\)/\1)/'

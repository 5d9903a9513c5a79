# Sourced by the package checks: how two renders are compared.
#   raw FILE                          the samples as raw 32-bit floats (lv2file
#                                     writes its own WAV header)
#   same_length_and_close EXPECTED ACTUAL
#                                     for MPEG audio, decoded by libmpg123, whose
#                                     versions (an archive brings Debian 11's, the
#                                     build links this machine's) and per-processor
#                                     decoders differ in the last bits: the same
#                                     length, and no sample apart by -80 dBFS or more
# shellcheck shell=bash

raw() { sox -V1 "$1" -t f32 -; }

same_length_and_close() {
  [ "$(soxi -s "$1")" = "$(soxi -s "$2")" ] || return 1
  sox -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 \
    | awk '/^Maximum amplitude/ { found = 1; near = ($3 < 0.0001) } END { exit !(found && near) }'
}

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

# hosted_renders_match WORK
#   our test hosts' render (VxHostedRender) of each case below, through the
#   CLAP and through the VST3, by the caller's `reference_render` and
#   `other_render` (each called as: FORMAT OUTPUT RATE CHANNELS [NAME=TEXT...]):
#   the two outputs' bytes must be the same. Calls the caller's `fail` on the
#   first that differs; prints how many renders matched.
hosted_renders_match() {
  local work="$1" format rate channels settings matched=0 i
  local every=("Voices=4 Voices" "Detune=80 %" "Timing=65 %" "Width=35 %" "Low Cut=240 Hz"
    "Doubles=-9.0 dB" "Dry=Off" "Output=-3.0 dB")
  local cases=("44100 2" "96000 2" "44100 2 every" "96000 2 every" "48000 1 every")
  for format in clap vst3; do
    for i in "${cases[@]}"; do
      read -r rate channels settings <<<"$i"
      local with=()
      if [ -n "${settings:-}" ]; then with=("${every[@]}"); fi
      reference_render "$format" "$work/hosted-reference.raw" "$rate" "$channels" "${with[@]}" \
        || fail "the reference $format render failed ($rate Hz, $channels in${settings:+, every parameter})"
      other_render "$format" "$work/hosted-other.raw" "$rate" "$channels" "${with[@]}" \
        || fail "the $format render failed ($rate Hz, $channels in${settings:+, every parameter})"
      cmp -s "$work/hosted-reference.raw" "$work/hosted-other.raw" \
        || fail "the $format renders other bits ($rate Hz, $channels in${settings:+, every parameter})"
      matched=$((matched + 1))
    done
  done
  rm -f "$work/hosted-reference.raw" "$work/hosted-other.raw"
  printf '%s\n' "$matched"
}

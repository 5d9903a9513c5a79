#!/usr/bin/env bash
# Checks the LV2 bundle's Turtle:
# - no IRI resolves to the document it is written in (an empty IRI such as
#   `foaf:homepage <>`, which is what empty company settings give);
# - sord_validate, with the LV2 standard's vocabularies (lv2-dev's
#   bundles, named below), reports nothing at all.
# Usage: lv2-bundle.sh BUNDLE_DIR
set -euo pipefail
bundle="$1"
status=0

shopt -s nullglob
ttls=("$bundle"/*.ttl)
if [ "${#ttls[@]}" -eq 0 ]; then
  echo "FAIL: no Turtle files in $bundle" >&2
  exit 1
fi

# 1. Self references: each file is read with a base IRI of its own; any
#    object equal to that IRI points back at the file.
for ttl in "${ttls[@]}"; do
  base="file:///vx-bundle/$(basename "$ttl")"
  if ! triples="$(sordi -i turtle -o ntriples "$ttl" "$base" 2>&1)"; then
    printf 'FAIL: %s does not parse:\n%s\n' "$ttl" "$triples" >&2
    status=1
    continue
  fi
  if self="$(grep -F " <$base> ." <<<"$triples")"; then
    printf 'FAIL: %s has IRIs that resolve to its own file:\n%s\n' "$(basename "$ttl")" "$self" >&2
    status=1
  fi
done

# 2. sord_validate. Its report is one "error:"/"warning:" line followed by
#    the subject, predicate and object lines; each becomes one line here.
#    Only the LV2 standard's own bundles are read: any other bundle in the
#    same folder is some installed plug-in (Calf's, say), whose Turtle is not
#    ours to judge.
spec_dir=/usr/lib/lv2
spec_bundles=(atom buf-size core data-access dynmanifest event instance-access log midi morph options
  parameters patch port-groups port-props presets resize-port schemas state time ui units uri-map urid worker)
vocabularies=()
for name in "${spec_bundles[@]}"; do
  spec_ttls=("$spec_dir/$name.lv2"/*.ttl)
  if [ "${#spec_ttls[@]}" -eq 0 ]; then
    echo "FAIL: the LV2 vocabulary $spec_dir/$name.lv2 is missing (Debian's lv2-dev installs it)" >&2
    exit 1
  fi
  vocabularies+=("${spec_ttls[@]}")
done
report="$(cd "$bundle" && { sord_validate "${vocabularies[@]}" ./*.ttl 2>&1 || true; })"
findings="$(awk '
  /^(error|warning):/ { if (line != "") print line; line = $0; next }
  /^Found / { next }
  /^ +[^ ]/ { gsub(/^ +| +$/, ""); line = line " | " $0 }
  END { if (line != "") print line }' <<<"$report")"

if [ -n "$findings" ]; then
  printf 'FAIL: sord_validate reports on the bundle:\n%s\n' "$findings" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "no self references; sord_validate: no reports"
fi
exit "$status"

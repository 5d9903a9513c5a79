#!/usr/bin/env bash
# Checks the LV2 bundle's Turtle:
# - no IRI resolves to the document it is written in (an empty IRI such as
#   `foaf:homepage <>`, which is what empty company settings give);
# - sord_validate, with the LV2 standard's vocabularies (lv2-dev's
#   bundles, named below), reports nothing
#   beyond the known reports on what JUCE's LV2 wrapper itself writes (listed
#   below with their reasons; they are the same for every JUCE plug-in).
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
report="$(cd "$bundle" && sord_validate "${vocabularies[@]}" ./*.ttl 2>&1 || true)"
findings="$(awk '
  /^(error|warning):/ { if (line != "") print line; line = $0; next }
  /^Found / { next }
  /^ +[^ ]/ { gsub(/^ +| +$/, ""); line = line " | " $0 }
  END { if (line != "") print line }' <<<"$report")"

# Known reports on JUCE's wrapper output, by message, subject and predicate:
# - the plug-in is described with doap:maintainer and doap:release, whose
#   domain doap:Project the plug-in is not declared to be;
# - the UI lists ui:noUserResize as extension data and options:interface as
#   an optional feature (both belong to other properties);
# - each choice parameter, a patch parameter and not a port, carries
#   lv2:portProperty lv2:enumeration;
# - the default preset stores the current program under a property the
#   wrapper does not describe.
known=(
  'Subject not in domain <http://usefulinc.com/ns/doap#Project> \| [^|]* \| http://usefulinc.com/ns/doap#(maintainer|release) '
  'Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData> \| [^|]*:UI \| http://lv2plug.in/ns/lv2core#extensionData \| http://lv2plug.in/ns/extensions/ui#noUserResize$'
  'Object not in range <http://lv2plug.in/ns/lv2core#Feature> \| [^|]*:UI \| http://lv2plug.in/ns/lv2core#optionalFeature \| http://lv2plug.in/ns/ext/options#interface$'
  'Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \| [^|]*:(bypass|voices|dry) \| http://lv2plug.in/ns/lv2core#portProperty \| http://lv2plug.in/ns/lv2core#enumeration$'
  'Use of undefined property \| [^|]* \| [^|]*:Program \| 0$'
  'Property <[^>]*:Program> has no label \| '
)
unexpected="$findings"
for pattern in "${known[@]}"; do
  unexpected="$(grep -Ev "^error: $pattern" <<<"$unexpected" || true)"
done
if [ -n "$unexpected" ]; then
  printf 'FAIL: sord_validate reports on the bundle:\n%s\n' "$unexpected" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "no self references; sord_validate: $(grep -c . <<<"$findings" || true) report(s), all on JUCE's wrapper output"
fi
exit "$status"

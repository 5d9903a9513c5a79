#!/usr/bin/env bash
# Whether the VST3 factory preset files of FACTORY_DIR (the build's or the
# archive's "VST3 Presets") are COUNT files, each installed byte for byte at
# its place under DEST_DIR. Says what is wrong and exits 1 otherwise.
# Usage: factory-presets-installed.sh FACTORY_DIR DEST_DIR COUNT
set -euo pipefail
factory="$1" dest="$2" count="$3"

found="$(find "$factory" -name '*.vstpreset' | wc -l)"
if [ "$found" -ne "$count" ]; then
  echo "$found VST3 preset files in $factory for $count presets" >&2
  exit 1
fi
while IFS= read -r -d '' file; do
  if ! cmp -s "$file" "$dest/${file#"$factory"/}"; then
    echo "VST3 preset not installed: ${file#"$factory"/}" >&2
    exit 1
  fi
done < <(find "$factory" -type f -print0)

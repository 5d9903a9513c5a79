#!/usr/bin/env bash
# Removes what install.sh installed for the current user, exactly that: the
# files on its list (~/.local/share/vo-zuvozez/installed), then the folders
# it created where they are empty now. Anything else, your settings and
# other plug-ins included, stays. install.sh leaves a copy of this script
# beside the list, so it works after the unpacked archive is gone.
set -euo pipefail

if [ -z "${HOME:-}" ]; then
  echo "uninstall.sh: HOME is not set" >&2
  exit 1
fi
manifest="${XDG_DATA_HOME:-$HOME/.local/share}/vo-zuvozez/installed"
if [ ! -f "$manifest" ]; then
  echo "VO Zuvozez is not installed in $HOME (no list at $manifest)"
  exit 0
fi

# One record per path, each ended by a NUL: "F" and a file, "D" and a folder.
folders=()
removed=0
while IFS= read -r -d '' record; do
  case "$record" in
    F?*)
      if [ -f "${record#F}" ] || [ -L "${record#F}" ]; then
        rm -f -- "${record#F}"
        removed=$((removed + 1))
      fi
      ;;
    D?*) folders+=("${record#D}") ;;
  esac
done <"$manifest"
rm -f -- "$manifest"

# Deepest first, so a folder goes after the folders inside it; one that
# holds something else now stays.
while IFS= read -r -d '' folder; do
  rmdir -- "$folder" 2>/dev/null || true
done < <(for folder in "${folders[@]}"; do printf '%s\t%s\0' "${#folder}" "$folder"; done \
  | sort -z -t "$(printf '\t')" -k1,1nr | cut -z -f2-)

echo "VO Zuvozez removed from $HOME ($removed files)"

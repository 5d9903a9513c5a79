#!/usr/bin/env bash
# Installs VO Zuvozez from this folder for the current user: the plug-ins
# into ~/.vst3, ~/.lv2 and ~/.clap, where Linux hosts look for them (the
# VST3's factory presets into ~/.vst3/presets/Tollervane/VO Zuvozez), the
# standalone app and the renderer into ~/.local/bin (the renderer's MPEG
# decoder into ~/.local/lib/vo-zuvozez), and their manual pages,
# menu entry and icon under ~/.local/share. Every file and every folder it
# creates goes on a list (~/.local/share/vo-zuvozez/installed), from which
# uninstall.sh, also copied there, removes exactly those again. Installing
# again replaces the earlier copy. Nothing here needs root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
  echo "install.sh: HOME is not set to an existing folder" >&2
  exit 1
fi
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
own_folder="$data_home/vo-zuvozez"
manifest="$own_folder/installed"

# The list holds one record per path, each ended by a NUL (any byte a path
# may hold is safe): "F" and the path of a file, "D" and a folder created.
folders=()
files=()

# An earlier install is taken out first. The folders it created stay on the
# list, so uninstalling still leaves the home as it was before both.
if [ -f "$manifest" ]; then
  while IFS= read -r -d '' record; do
    case "$record" in
      F*) rm -f -- "${record#F}" ;;
      D*) folders+=("${record#D}") ;;
    esac
  done <"$manifest"
fi

# Creates a folder and its missing parents, noting each one it created.
make_folder() {
  local folder="$1" missing=()
  while [ ! -d "$folder" ]; do
    missing=("$folder" "${missing[@]}")
    folder="$(dirname "$folder")"
  done
  for folder in "${missing[@]}"; do
    mkdir -- "$folder"
    folders+=("$folder")
  done
}

# Copies the files of a folder into DEST beside what is there (the folder
# keeps each file's mode), noting each file and each folder it creates.
copy_into() { # source dest
  local src="$1" dest="$2" item rel
  make_folder "$dest"
  while IFS= read -r -d '' item; do
    rel="${item#"$src"/}"
    if [ -d "$item" ]; then
      make_folder "$dest/$rel"
    else
      install -m "$(stat -c '%a' "$item")" -- "$item" "$dest/$rel"
      files+=("$dest/$rel")
    fi
  done < <(find "$src" -mindepth 1 -print0 | sort -z)
}

# Copies a file, or a bundle folder with all it holds, to DEST (replacing
# what is there) and notes what it put there.
place() { # source dest mode
  local src="$1" dest="$2" mode="$3"
  make_folder "$(dirname "$dest")"
  if [ -d "$src" ]; then
    rm -rf -- "$dest"
    copy_into "$src" "$dest"
  else
    rm -f -- "$dest"
    install -m "$mode" -- "$src" "$dest"
    files+=("$dest")
  fi
}

# The menu entry names the app by its full path (a desktop session started
# before ~/.local/bin existed does not have it on its PATH), quoted and
# escaped as desktop entries require: the string escape doubles each
# backslash after the quoting rule has put one before \ " ` and $.
desktop_exec_path() {
  local s="$1"
  s="${s//\\/\\\\\\\\}"
  s="${s//\"/\\\\\"}"
  s="${s//\`/\\\\\`}"
  s="${s//\$/\\\\\$}"
  s="${s//%/%%}"
  printf '"%s"' "$s"
}

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
exec_line="Exec=$(desktop_exec_path "$HOME/.local/bin/vo-zuvozez")"
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf '%s\n' "$exec_line" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$here/share/applications/vo-zuvozez.desktop" >"$work/vo-zuvozez.desktop"

place "$here/VO Zuvozez.vst3" "$HOME/.vst3/VO Zuvozez.vst3" 755
place "$here/VO Zuvozez.lv2" "$HOME/.lv2/VO Zuvozez.lv2" 755
# The VST3's factory presets, where VST3 hosts look for this plug-in's presets.
# Beside what is there: VST3 hosts save the user's own presets in that folder.
copy_into "$here/VST3 Presets" "$HOME/.vst3/presets/Tollervane/VO Zuvozez"
if [ -e "$here/VO Zuvozez.clap" ]; then
  place "$here/VO Zuvozez.clap" "$HOME/.clap/VO Zuvozez.clap" 644
fi
place "$here/bin/vo-zuvozez" "$HOME/.local/bin/vo-zuvozez" 755
place "$here/bin/zuvozez" "$HOME/.local/bin/zuvozez" 755
# The MPEG audio decoder the renderer brings (found through its run path,
# ../lib/vo-zuvozez from the program).
place "$here/lib/vo-zuvozez/libmpg123.so.0" "$HOME/.local/lib/vo-zuvozez/libmpg123.so.0" 644
place "$here/share/man/man1/vo-zuvozez.1.gz" "$data_home/man/man1/vo-zuvozez.1.gz" 644
place "$here/share/man/man1/zuvozez.1.gz" "$data_home/man/man1/zuvozez.1.gz" 644
place "$here/share/icons/hicolor/256x256/apps/vo-zuvozez.png" \
  "$data_home/icons/hicolor/256x256/apps/vo-zuvozez.png" 644
place "$work/vo-zuvozez.desktop" "$data_home/applications/vo-zuvozez.desktop" 644
place "$here/uninstall.sh" "$own_folder/uninstall.sh" 755

# Written last and through a temporary file, so an interrupted install
# leaves the earlier list whole.
{
  for item in "${files[@]}"; do printf 'F%s\0' "$item"; done
  for item in "${folders[@]}"; do printf 'D%s\0' "$item"; done
} >"$manifest.tmp"
mv -f -- "$manifest.tmp" "$manifest"

# The installed programs must start here, and the plug-ins find what they
# link. Where they do not (a system older than glibc 2.31, a library every
# desktop has but this system lacks), say what is missing and fail; the
# files stay, so installing the missing library is enough.
what_is_missing() { # binary
  LC_ALL=C ldd "$1" 2>&1 | sed -n -e 's/^[[:space:]]*\([^ ]*\) => not found$/\1/p' \
    -e "s/.*version \`\([^']*\)' not found.*/\1 (this system's C library is older)/p" | sort -u
}
# Where a missing library comes from on the common systems.
library_package() { # soname
  case "$1" in
    libfreetype.so.6) echo "FreeType: libfreetype6 on Debian and Ubuntu, freetype on Fedora, freetype2 on Arch" ;;
    libfontconfig.so.1) echo "Fontconfig: libfontconfig1 on Debian and Ubuntu, fontconfig on Fedora and Arch" ;;
    libasound.so.2) echo "ALSA: libasound2 on Debian and Ubuntu, alsa-lib on Fedora and Arch" ;;
    *) echo "" ;;
  esac
}
problems=()
for program in "$HOME/.local/bin/zuvozez" "$HOME/.local/bin/vo-zuvozez"; do
  if ! "$program" --version >/dev/null 2>&1; then
    problems+=("$(basename "$program") does not start here")
  fi
done
binaries=("$HOME/.local/bin/zuvozez" "$HOME/.local/bin/vo-zuvozez"
  "$HOME/.lv2/VO Zuvozez.lv2/libVO Zuvozez.so" "$HOME/.vst3/VO Zuvozez.vst3/Contents/$(uname -m)-linux/VO Zuvozez.so")
if [ -e "$HOME/.clap/VO Zuvozez.clap" ]; then binaries+=("$HOME/.clap/VO Zuvozez.clap"); fi
missing=()
for binary in "${binaries[@]}"; do
  while IFS= read -r item; do
    [ -n "$item" ] && missing+=("$item")
  done < <(what_is_missing "$binary")
done
if [ ${#problems[@]} -gt 0 ] || [ ${#missing[@]} -gt 0 ]; then
  {
    printf 'install.sh: VO Zuvozez was copied, but it cannot run on this system:\n'
    if [ ${#problems[@]} -gt 0 ]; then printf '  %s\n' "${problems[@]}"; fi
    while IFS= read -r item; do
      [ -n "$item" ] || continue
      hint="$(library_package "$item")"
      printf '  missing: %s%s\n' "$item" "${hint:+ ($hint)}"
    done < <(printf '%s\n' "${missing[@]}" | sort -u)
    printf 'Install what is missing with your system'"'"'s package manager and run install.sh again,\n'
    printf 'or remove the copy with %s\n' "$own_folder/uninstall.sh"
  } >&2
  exit 1
fi

printf 'VST3:       %s\n' "$HOME/.vst3/VO Zuvozez.vst3"
printf 'VST3 presets: %s\n' "$HOME/.vst3/presets/Tollervane/VO Zuvozez"
printf 'LV2:        %s\n' "$HOME/.lv2/VO Zuvozez.lv2"
if [ -e "$here/VO Zuvozez.clap" ]; then
  printf 'CLAP:       %s\n' "$HOME/.clap/VO Zuvozez.clap"
fi
printf 'Standalone: %s\n' "$HOME/.local/bin/vo-zuvozez"
printf 'Renderer:   %s\n' "$HOME/.local/bin/zuvozez"
case ":${PATH:-}:" in
  *":$HOME/.local/bin:"*) ;;
  *)
    printf '\n%s is not on your PATH yet: log out and in again, or run\n' "$HOME/.local/bin"
    # shellcheck disable=SC2016
    printf '  %s\n' "echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc"
    ;;
esac
printf '\nRescan the plug-ins in your host. To remove everything again, run\n  %s\n' "$own_folder/uninstall.sh"

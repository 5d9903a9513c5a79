# Sourced by the package checks: a minimal Debian root (debootstrap's minbase
# variant, from the mirror this machine's apt sources name), kept as a tar
# file in ~/.cache/vo-zuvozez/clean-root and made again after 30 days, then
# unpacked into a throw-away folder for each run. The caller sets `src` (the
# source tree) and defines log and fail.
#   debian_root_required NAME  passes (exit 0) with a note where not root:
#                            debootstrap, chroot and mount need root
#   debian_root_work NAME    makes the scratch folder `work`, which the exit
#                            (also by INT, TERM, HUP) unmounts and removes
#   debian_root SUITE ROOT [ARCH]
#                            unpacks a minimal SUITE root into ROOT, ready for
#                            apt (name resolution, the machine's apt settings,
#                            no services started, downloads kept between runs,
#                            /proc mounted); ARCH arm64 makes an arm64 one,
#                            whose programs run through qemu-user-static
#   in_debian_root ROOT CMD... runs a command inside, with a clean environment
# shellcheck shell=bash disable=SC2154 # src and work are the caller's

debian_root_cache="${XDG_CACHE_HOME:-$HOME/.cache}/vo-zuvozez/clean-root"
debian_root_mounts=()

# Unmounts what debian_root mounted (last first), and removes the scratch
# folder only when nothing is mounted below it any more.
debian_root_finish() {
  local i
  for ((i = ${#debian_root_mounts[@]} - 1; i >= 0; i--)); do
    umount "${debian_root_mounts[$i]}" 2>/dev/null || umount -l "${debian_root_mounts[$i]}" 2>/dev/null || true
  done
  debian_root_mounts=()
  if findmnt -rn -o TARGET | grep -F "$work" >/dev/null; then
    log "left $work in place: something is still mounted below it"
  else
    rm -rf "$work"
  fi
}

debian_root_required() { # name
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1: skipped (debootstrap and chroot need root)"
    exit 0
  fi
}

debian_root_work() { # name
  work="$(mktemp -d "${TMPDIR:-/tmp}/vx-$1-XXXXXX")"
  trap debian_root_finish EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
}

debian_root() { # suite root [arch]
  local suite="$1" root="$2" arch="${3:-}" name base mirror fresh conf
  local debootstrap_arch=()
  name="$suite${arch:+-$arch}"
  local archives="$debian_root_cache/apt-archives-$name"
  if [ -n "$arch" ]; then
    debootstrap_arch=(--arch="$arch")
    [ "$arch" != arm64 ] || "$src/tools/setup.sh" --register-qemu-aarch64
  fi
  base="$debian_root_cache/$name-minbase.tar"
  mkdir -p "$debian_root_cache" "$archives/partial"
  if [ -f "$base" ] && [ -z "$(find "$base" -mtime +30)" ]; then
    log "minimal $suite root from the cache"
  else
    mirror="$("$src/tools/setup.sh" --mirror)"
    [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
    log "debootstrap --variant=minbase ${debootstrap_arch[*]} $suite (from the mirror in the apt sources)"
    fresh="$work/fresh-$name"
    debootstrap --variant=minbase "${debootstrap_arch[@]}" "$suite" "$fresh" "$mirror" >"$work/debootstrap-$name.log" 2>&1 \
      || { tail -n 30 "$work/debootstrap-$name.log" >&2; fail "debootstrap $name failed"; }
    rm -rf "$fresh/var/cache/apt/archives/"*.deb
    tar -C "$fresh" --numeric-owner -cf "$base.tmp" .
    mv -f "$base.tmp" "$base"
    rm -rf "$fresh"
  fi
  mkdir "$root"
  tar -C "$root" --numeric-owner -xf "$base"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # The machine's own settings for reaching its mirror (a proxy, an archived
  # snapshot whose Release files carry an old date, ...) hold in the root too.
  for conf in /etc/apt/apt.conf.d/*; do
    if [ -f "$conf" ] && grep -q '^[[:space:]]*Acquire' "$conf"; then
      cp "$conf" "$root/etc/apt/apt.conf.d/"
    fi
  done
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  debian_root_mounts+=("$root/proc")
  mount --bind "$archives" "$root/var/cache/apt/archives"
  debian_root_mounts+=("$root/var/cache/apt/archives")
}

in_debian_root() { # root command...
  local root="$1"
  shift
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

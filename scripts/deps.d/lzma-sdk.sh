#!/usr/bin/env bash
# The LZMA SDK (the 9.20 interface) from Debian's source package lzma (SDK
# 9.22): fetched with apt-get source into build/deps/lzma, checked against
# the SHA-256 that the package's .dsc lists, and unpacked there. CMake
# (cmake/modules/lzma_sdk.cmake) compiles it; its sources are never
# committed. Idempotent: a checked tarball already in place is reused, so
# only the first run needs the network.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${ZQK_DEPS_DIR:-$root/build/deps}/lzma"
tarball="lzma_9.22.orig.tar.gz"
sha256="0fa2ec459701e403b72662cf920d252466910161fa2077dd0f6d7c078002da19"
mkdir -p "$dir"

checked() { [ -f "$dir/$tarball" ] && echo "$sha256  $dir/$tarball" | sha256sum --quiet -c - >/dev/null 2>&1; }

# A deb-src entry with the URIs and suites of the configured Debian archive,
# in a file of its own, unless some source entry exists already.
add_source_entry() {
  if grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ ; then
    return 0
  fi
  local out="/etc/apt/sources.list.d/zqkut-deb-src.sources" tmp
  tmp="$(mktemp)"
  # deb822 stanzas of type deb whose URIs are Debian's archive.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; comps = ""; signed = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          split(line, kv, ":[[:space:]]*"); key = kv[1]; val = substr(line, length(key) + 2); sub(/^[[:space:]]+/, "", val)
          if (key == "Types") types = val
          else if (key == "URIs") uris = val
          else if (key == "Suites") suites = val
          else if (key == "Components") comps = val
          else if (key == "Signed-By") signed = val
          else if (key == "Enabled" && val ~ /^no/) types = ""
        }
        if (types ~ /(^|[[:space:]])deb($|[[:space:]])/ && uris ~ /debian/) {
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          printf "\n"
        }
      }' "$f" >> "$tmp"
  done
  # One-line entries.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep debian | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$tmp" || true
  done
  if [ ! -s "$tmp" ]; then
    rm -f "$tmp"
    echo "deps: lzma: no configured Debian source to add a deb-src entry for" >&2
    return 1
  fi
  if grep -q '^deb-src ' "$tmp"; then out="/etc/apt/sources.list.d/zqkut-deb-src.list"; fi
  install -m 0644 "$tmp" "$out"
  rm -f "$tmp"
  echo "deps: lzma: added $out"
}

fetch() {
  local SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO bash -c "$(declare -f add_source_entry); add_source_entry"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  (cd "$dir" && apt-get source --download-only lzma)
}

if ! checked; then
  rm -f "$dir/$tarball"
  if ! fetch || [ ! -f "$dir/$tarball" ]; then
    echo "deps: lzma: cannot fetch Debian's source package lzma (no network, or no deb-src entry), and no" >&2
    echo "deps: lzma: cached $tarball in $dir. Copy a checked $tarball there, or run with network access." >&2
    exit 1
  fi
  if ! checked; then
    echo "deps: lzma: $tarball does not have the SHA-256 the package lists ($sha256)" >&2
    rm -f "$dir/$tarball"
    exit 1
  fi
fi

if [ ! -f "$dir/sdk/.unpacked-$sha256" ]; then
  rm -rf "$dir/sdk"
  mkdir -p "$dir/sdk"
  tar -xzf "$dir/$tarball" -C "$dir/sdk"
  touch "$dir/sdk/.unpacked-$sha256"
fi

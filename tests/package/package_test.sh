#!/usr/bin/env bash
# Builds the Debian package from the binaries of a build directory and checks
# what a user gets from it: exactly the expected files with their modes, the
# programs run, the man pages render, the control fields, and lintian finds
# no error. Nothing is compiled: cpack installs the build as it is.
#
#   SORVO_PACKAGE_BUILD       the build directory (holds CPackConfig.cmake)
#   SORVO_PACKAGE_VERSION     the version that `sorvo --version` must print
#   SORVO_PACKAGE_MAINTAINER  the expected Maintainer field
#   SORVO_PACKAGE_DOCS=1      the build generates man pages and completions
set -euo pipefail

build=${SORVO_PACKAGE_BUILD:?}
version=${SORVO_PACKAGE_VERSION:?}
maintainer=${SORVO_PACKAGE_MAINTAINER:?}
docs=${SORVO_PACKAGE_DOCS:-0}

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvo-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: cpack made ${#debs[@]} packages, expected one" >&2
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "sorvo_${version}_${arch}.deb" ] || fail "package file named ${deb##*/}"

# --- Contents: every file expected, nothing else (no libraries, headers or
# test programs), owned by root, programs 0755 and the rest 0644.
expected=(
  "-rwxr-xr-x ./usr/bin/sorvo"
  "-rwxr-xr-x ./usr/bin/sorvo-sandbox"
  "-rw-r--r-- ./usr/share/doc/sorvo/copyright"
  "-rw-r--r-- ./usr/share/doc/sorvo/changelog.gz"
)
if [ "$docs" = 1 ]; then
  expected+=(
    "-rw-r--r-- ./usr/share/man/man1/sorvo.1.gz"
    "-rw-r--r-- ./usr/share/bash-completion/completions/sorvo"
    "-rw-r--r-- ./usr/share/zsh/vendor-completions/_sorvo"
    "-rw-r--r-- ./usr/share/fish/vendor_completions.d/sorvo.fish"
  )
fi
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents"
while read -r mode owner path; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case $mode in
    d*)
      [ "$mode" = drwxr-xr-x ] || fail "directory $path has mode $mode"
      continue
      ;;
  esac
  entry="$mode $path"
  known=0
  for e in "${expected[@]}"; do [ "$e" = "$entry" ] && known=1; done
  if [ "$docs" = 1 ] && [[ $path =~ ^\./usr/share/man/man1/sorvo-[a-z-]+\.1\.gz$ ]]; then
    [ "$mode" = -rw-r--r-- ] && known=1
  fi
  [ $known = 1 ] || fail "unexpected in the package: $entry"
done <"$work/contents"
for e in "${expected[@]}"; do
  grep -qxF -- "${e%% *} root/root ${e#* }" "$work/contents" || fail "missing from the package: $e"
done

root=$work/root
dpkg-deb -x "$deb" "$root"

# --- The programs run from where the package puts them.
if out=$("$root/usr/bin/sorvo" --version 2>&1); then
  [ "$out" = "sorvo version $version" ] || fail "sorvo --version printed: $out"
else
  fail "sorvo --version failed: $out"
fi
if out=$(timeout 10 "$root/usr/bin/sorvo-sandbox" --exit-after 1 2>&1); then
  [[ $out == http://127.0.0.1:* ]] || fail "sorvo-sandbox printed: $out"
else
  fail "sorvo-sandbox failed: $out"
fi

# --- Man pages: compressed without name or time stamp (gzip -n, so the
# package is reproducible), and each renders with a NAME section.
if [ "$docs" = 1 ]; then
  for page in "$root"/usr/share/man/man1/*.gz; do
    name=${page##*/}
    header=$(od -An -tx1 -N8 "$page" | tr -d ' \n')
    [ "$header" = 1f8b080000000000 ] || fail "$name has gzip header $header (not gzip -9n)"
    if ! MANWIDTH=80 man -l "$page" >"$work/page" 2>"$work/page.err"; then
      fail "man -l $name failed: $(cat "$work/page.err")"
      continue
    fi
    [ -s "$work/page.err" ] && fail "man -l $name warned: $(cat "$work/page.err")"
    awk '/^NAME$/ { on = 1; next } /^[A-Z]/ { on = 0 } on' "$work/page" | grep -q sorvo ||
      fail "$name has no NAME section naming sorvo"
  done
  for f in bash-completion/completions/sorvo zsh/vendor-completions/_sorvo \
    fish/vendor_completions.d/sorvo.fish; do
    [ -s "$root/usr/share/$f" ] || fail "usr/share/$f is empty"
  done
fi

# --- The changelog's latest entry is this version: a release that forgot
# it would ship an older entry on top.
gzip -dc "$root/usr/share/doc/sorvo/changelog.gz" >"$work/changelog"
top=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$top" = "$version" ] || fail "changelog's latest entry is $top, the package is $version"

# --- Control fields. Depends comes from the shared libraries the programs
# link (dpkg-shlibdeps), so libcurl and libsystemd must be among them.
field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
for lib in libcurl4 libsystemd0; do
  [[ ", $depends" == *", $lib "* || ", $depends," == *", $lib,"* ]] ||
    fail "Depends lacks $lib: $depends"
done
checks=(
  "Package|sorvo"
  "Version|$version"
  "Architecture|$arch"
  "Maintainer|$maintainer"
  "Recommends|xdg-utils, gnome-keyring"
  "Section|utils"
  "Priority|optional"
)
for c in "${checks[@]}"; do
  name=${c%%|*} want=${c#*|}
  got=$(field "$name")
  [ "$got" = "$want" ] || fail "$name is '$got', expected '$want'"
done

# --- lintian: errors fail, warnings and notes are shown only.
if ! lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1; then
  fail "lintian reports errors"
fi
grep -v '^running with root privileges' "$work/lintian" || true

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package ${deb##*/}: all checks passed"

#!/usr/bin/env bash
# Builds the two Debian packages from the binaries of a build directory and
# checks what a user gets from them: exactly the expected files of each with
# their modes, both installed side by side into a fresh root by dpkg, the
# programs run from there, the man pages render, the control fields, and
# lintian finds no error and no warning. Nothing is compiled: cpack installs
# the build as it is.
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
arch=$(dpkg --print-architecture)
client=$work/out/sorvo_${version}_${arch}.deb
sandbox=$work/out/sorvo-sandbox_${version}_${arch}.deb
made=$(cd "$work/out" && ls -- *.deb | sort | tr '\n' ' ')
if [ "$made" != "sorvo-sandbox_${version}_${arch}.deb sorvo_${version}_${arch}.deb " ]; then
  echo "FAIL: cpack made: $made; expected sorvo and sorvo-sandbox" >&2
  cat "$work/cpack.log" >&2
  exit 1
fi

# --- Contents: every file expected, nothing else (no libraries, headers or
# test programs), owned by root, programs 0755 and the rest 0644.
#
# check_contents DEB MAN-PAGE-PATTERN EXPECTED...: the pattern (an extended
# regular expression, or empty) admits further man pages.
check_contents() {
  local deb=$1 pages=$2 name=${1##*/}
  shift 2
  local expected=("$@") mode owner path entry known e
  dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents"
  while read -r mode owner path; do
    [ "$owner" = root/root ] || fail "$name: $path is owned by $owner"
    case $mode in
      d*)
        [ "$mode" = drwxr-xr-x ] || fail "$name: directory $path has mode $mode"
        continue
        ;;
    esac
    entry="$mode $path"
    known=0
    for e in "${expected[@]}"; do [ "$e" = "$entry" ] && known=1; done
    if [ -n "$pages" ] && [[ $path =~ ^\./usr/share/man/man1/($pages)$ ]]; then
      [ "$mode" = -rw-r--r-- ] && known=1
    fi
    [ $known = 1 ] || fail "$name: unexpected in the package: $entry"
  done <"$work/contents"
  for e in "${expected[@]}"; do
    grep -qxF -- "${e%% *} root/root ${e#* }" "$work/contents" ||
      fail "$name: missing from the package: $e"
  done
}

client_files=(
  "-rwxr-xr-x ./usr/bin/sorvo"
  "-rw-r--r-- ./usr/share/doc/sorvo/copyright"
  "-rw-r--r-- ./usr/share/doc/sorvo/changelog.gz"
)
sandbox_files=(
  "-rwxr-xr-x ./usr/bin/sorvo-sandbox"
  "-rw-r--r-- ./usr/share/doc/sorvo-sandbox/copyright"
  "-rw-r--r-- ./usr/share/doc/sorvo-sandbox/changelog.gz"
)
client_pages=
if [ "$docs" = 1 ]; then
  client_files+=(
    "-rw-r--r-- ./usr/share/man/man1/sorvo.1.gz"
    "-rw-r--r-- ./usr/share/man/man1/sorvo-spec-download.1.gz"
    "-rw-r--r-- ./usr/share/bash-completion/completions/sorvo"
    "-rw-r--r-- ./usr/share/zsh/vendor-completions/_sorvo"
    "-rw-r--r-- ./usr/share/fish/vendor_completions.d/sorvo.fish"
  )
  # A page per command; the sandbox's page is not among them.
  client_pages='sorvo-(auth|workspace|project|spec|request|capture|source)(-[a-z]+)?\.1\.gz'
  sandbox_files+=("-rw-r--r-- ./usr/share/man/man1/sorvo-sandbox.1.gz")
fi
check_contents "$client" "$client_pages" "${client_files[@]}"
check_contents "$sandbox" "" "${sandbox_files[@]}"

# --- Both installed side by side by dpkg into a fresh root: no file of one
# is in the other. The root has no libraries, so dependencies are not
# checked there; the programs run with this system's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
if ! "${as_root[@]}" dpkg --root="$root" --log="$work/dpkg.log" --force-depends \
  -i "$client" "$sandbox" >"$work/dpkg.out" 2>&1; then
  cat "$work/dpkg.out" >&2
  echo "FAIL: dpkg could not install both packages into one root" >&2
  exit 1
fi
for package in sorvo sorvo-sandbox; do
  status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package" 2>&1) || true
  [ "$status" = "install ok installed" ] || fail "$package in the fresh root: $status"
done

# --- The programs run from where the packages put them.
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
# packages are reproducible), and each renders with a NAME section.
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

# --- Each changelog's latest entry is this version: a release that forgot
# it would ship an older entry on top.
for package in sorvo sorvo-sandbox; do
  gzip -dc "$root/usr/share/doc/$package/changelog.gz" >"$work/changelog"
  top=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$top" = "$version" ] || fail "$package: changelog's latest entry is $top, the package is $version"
done

# --- Control fields. Depends comes from the shared libraries the programs
# link (dpkg-shlibdeps): the client's holds libcurl and libsystemd; the
# sandbox never links libcurl.
field() { dpkg-deb -f "$1" "$2"; }
has_dependency() { [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]; }
depends=$(field "$client" Depends)
for lib in libcurl4 libsystemd0; do
  has_dependency "$depends" "$lib" || fail "sorvo: Depends lacks $lib: $depends"
done
depends=$(field "$sandbox" Depends)
has_dependency "$depends" libcurl4 && fail "sorvo-sandbox: Depends names libcurl4: $depends"
[[ $depends == *libstdc++6* ]] || fail "sorvo-sandbox: Depends lacks libstdc++6: $depends"
checks=(
  "$client|Package|sorvo"
  "$client|Recommends|xdg-utils, gnome-keyring | libkf5wallet-bin | keepassxc"
  "$client|Suggests|sorvo-sandbox"
  "$client|Section|utils"
  "$sandbox|Package|sorvo-sandbox"
  "$sandbox|Recommends|"
  "$sandbox|Suggests|"
  "$sandbox|Section|devel"
)
for deb in "$client" "$sandbox"; do
  checks+=(
    "$deb|Source|sorvo"
    "$deb|Version|$version"
    "$deb|Architecture|$arch"
    "$deb|Maintainer|$maintainer"
    "$deb|Priority|optional"
  )
done
for c in "${checks[@]}"; do
  IFS='|' read -r deb name want <<<"$c"
  got=$(field "$deb" "$name")
  [ "$got" = "$want" ] || fail "${deb##*/}: $name is '$got', expected '$want'"
done
summary() { field "$1" Description | head -n 1; }
[ "$(summary "$client")" != "$(summary "$sandbox")" ] ||
  fail "both packages have the summary '$(summary "$client")'"

# --- lintian: errors and warnings fail, notes are shown only.
for deb in "$client" "$sandbox"; do
  if ! lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1; then
    fail "lintian reports errors or warnings for ${deb##*/}"
  fi
  grep -v '^running with root privileges' "$work/lintian" || true
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "packages sorvo and sorvo-sandbox: all checks passed"

#!/usr/bin/env bash
# Builds the Debian package from a build tree (or takes a given .deb), checks
# its control fields and its files, unpacks it into a scratch root with
# dpkg -x, and runs every program there end to end in a pseudo-terminal.
#
#   test-package.sh --build DIR --runner PROGRAM --work DIR
#                   [--bindir games] [--man .6.gz] [--games "brakka zemlo orvane"]
#                   [--deb FILE] [--lintian]
#
# --build    the configured and built tree whose CPackConfig.cmake is used
# --runner   the package_e2e test program (built with the tests)
# --work     a scratch directory; emptied first
# --bindir   where the programs are expected under /usr (default bin)
# --man      the manual pages' suffix (default .6; .6.gz when compressed)
# --games    the programs expected in the package
# --deb      test this package instead of building one
# --lintian  also run lintian on it: no error and no warning (for the package
#            preset's package; a test build's package has its own flags)
#
# Exits 0 when everything holds, 1 on the first fault, and 77 (skipped) when
# the tools are missing: dpkg-deb, and for building dpkg-shlibdeps (dpkg-dev)
# and file; with --lintian, lintian. The menu entries are validated with
# desktop-file-validate when it is installed (desktop-file-utils).
set -euo pipefail

build="" runner="" work="" bindir=bin man=.6 games="brakka zemlo orvane" deb="" lintian=""
while (($#)); do
  case "$1" in
    --lintian) lintian=yes; shift; continue ;;
    --build) build=$2 ;;
    --runner) runner=$2 ;;
    --work) work=$2 ;;
    --bindir) bindir=$2 ;;
    --man) man=$2 ;;
    --games) games=$2 ;;
    --deb) deb=$2 ;;
    *) echo "test-package: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$runner" ] || [ -z "$work" ] || { [ -z "$build" ] && [ -z "$deb" ]; }; then
  echo "usage: test-package.sh --build DIR --runner PROGRAM --work DIR [options]" >&2
  exit 2
fi

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
[ -z "$lintian" ] || command -v lintian >/dev/null || skip "lintian is not installed"
if [ -z "$deb" ]; then
  command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps is not installed (Debian: dpkg-dev)"
  command -v file >/dev/null || skip "file is not installed (CPack needs it to find the programs)"
fi

rm -rf "$work"
mkdir -p "$work"

# ---------------------------------------------------------------- build
if [ -z "$deb" ]; then
  echo "== cpack in $build"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
  debs=("$work"/out/*.deb)
  if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made no single .deb: ${debs[*]}"
  fi
  deb=${debs[0]}
fi
echo "== $deb"

# ---------------------------------------------------------------- control fields
field() { dpkg-deb -f "$deb" "$1"; }
arch=$(dpkg --print-architecture)
[ "$(field Package)" = terminal-games ] || fail "Package: $(field Package)"
[ -n "$(field Version)" ] || fail "no Version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), not $arch"
[ "$(field Section)" = games ] || fail "Section: $(field Section), not games"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Installed-Size)" =~ ^[0-9]+$ ]] || fail "Installed-Size: $(field Installed-Size)"
# Depends comes from dpkg-shlibdeps: the C library and the C++ runtime, with versions.
depends=$(field Depends)
IFS=, read -r -a deps <<<"$depends"
for lib in libc6 libstdc++6; do
  found=""
  for d in "${deps[@]}"; do
    d=${d# }
    [[ "$d" == "$lib (>= "*")" ]] && found=yes
  done
  [ -n "$found" ] || fail "Depends lacks a versioned $lib: $depends"
done
description=$(field Description)
summary=$(head -n1 <<<"$description")
if [ -z "$summary" ] || [ "${#summary}" -gt 80 ]; then
  fail "Description summary: '$summary'"
fi
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no extended text"
for g in $games; do
  grep -q "$g" <<<"$description" || fail "Description does not mention $g"
done

# ---------------------------------------------------------------- file list
# Every regular file, with its mode and owner; directories aside.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/files"
{
  echo "-rw-r--r-- root/root ./usr/share/doc/terminal-games/changelog.gz"
  echo "-rw-r--r-- root/root ./usr/share/doc/terminal-games/copyright"
  for g in $games; do
    echo "-rwxr-xr-x root/root ./usr/$bindir/$g"
    echo "-rw-r--r-- root/root ./usr/share/man/man6/$g$man"
    echo "-rw-r--r-- root/root ./usr/share/applications/$g.desktop"
    echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/$g.svg"
  done
} >"$work/expected"
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected list"
echo "== files"
cat "$work/files"

# ---------------------------------------------------------------- the scratch root
root="$work/root"
dpkg -x "$deb" "$root"
changelog=$(gzip -dc "$root/usr/share/doc/terminal-games/changelog.gz") ||
  fail "the changelog is not a valid gzip file"
[[ "$(head -n1 <<<"$changelog")" == "terminal-games ($(field Version)) "* ]] ||
  fail "the changelog does not begin with this version: $(head -n1 <<<"$changelog")"
# The copyright file in the machine-readable format, with the licence's text.
copyright="$root/usr/share/doc/terminal-games/copyright"
[ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not machine-readable: $(head -n1 "$copyright")"
grep -qx "Files: \*" "$copyright" || fail "the copyright file has no Files: * paragraph"
grep -qx "License: Expat" "$copyright" || fail "the copyright file names no Expat (MIT) licence"
grep -q "^ Permission is hereby granted, free of charge" "$copyright" ||
  fail "the copyright file does not hold the licence's text"

validate=""
command -v desktop-file-validate >/dev/null && validate=yes
[ -n "$validate" ] || echo "== desktop-file-validate is not installed: menu entries not validated"
for g in $games; do
  # The menu entry starts the program in a terminal, with its own icon.
  entry="$root/usr/share/applications/$g.desktop"
  for line in "Type=Application" "Exec=$g" "Icon=$g" "Terminal=true"; do
    grep -qx "$line" "$entry" || fail "$entry lacks $line"
  done
  grep -q "^Categories=Game;" "$entry" || fail "$entry is not in the Game category"
  if [ -n "$validate" ]; then
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $entry: $out"
    [ -z "$out" ] || fail "desktop-file-validate on $entry: $out"
  fi
  icon="$root/usr/share/icons/hicolor/scalable/apps/$g.svg"
  grep -q "<svg " "$icon" || fail "$icon is not an SVG image"
done

for g in $games; do
  prog="$root/usr/$bindir/$g"
  page="$root/usr/share/man/man6/$g$man"
  [ -x "$prog" ] || fail "$prog is not executable"
  # Not a terminal: a one-line message and status 1, never a garbled pipe.
  status=0
  "$prog" </dev/null >"$work/$g.out" 2>"$work/$g.err" || status=$?
  [ "$status" -eq 1 ] || fail "$g without a terminal ended with $status, not 1"
  [ ! -s "$work/$g.out" ] || fail "$g without a terminal wrote to stdout"
  grep -q "^$g: " "$work/$g.err" || fail "$g without a terminal said: $(cat "$work/$g.err")"

  # The manual page renders without a single warning.
  case "$page" in
    *.gz) gzip -t "$page" || fail "$page is not a valid gzip file"; text=$(gzip -dc "$page") ;;
    *) text=$(cat "$page") ;;
  esac
  grep -q "^\.TH ${g^^} 6 " <<<"$text" || fail "$page is not a section 6 page of $g"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1) || fail "groff failed on $page"
    [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  fi
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -W warning <<<"$text" 2>&1) || fail "mandoc warns on $page: $warnings"
  fi
done

if [ -n "$lintian" ]; then
  echo "== lintian"
  # Information and pedantic tags are shown and fine; errors and warnings fail.
  lintian --display-info --pedantic "$deb" 2>&1 | grep -v "running with root privileges" |
    tee "$work/lintian.log" || true
  ! grep -q "^[EW]: " "$work/lintian.log" || fail "lintian reports errors or warnings"
fi

echo "== the programs, started by name from $root/usr/$bindir"
PACKAGE_BINDIR="$root/usr/$bindir" "$runner" --gtest_brief=1 ||
  fail "a packaged program did not run as it should"
echo "== package test passed"

#!/usr/bin/env bash
# ./play on a machine without the build tools: a copy of it beside a game
# folder, with PATH holding only the base system's commands and stand-ins for
# apt-get, sudo, id, cmake, g++ and make that record how they were called.
# The stand-in apt-get "installs" a tool by putting its stand-in on PATH; the
# stand-in cmake "builds" a game that prints one line.
#
#   tests/play/test-play.sh
#
# Exits 0 when every case holds, 1 on the first that does not.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $case: $*" >&2
  for f in out err calls; do
    echo "--- $f" >&2
    cat "$dir/$f" >&2 || true
  done
  exit 1
}

# The stand-ins run with PATH their bin only.
cp=$(command -v cp) mkdir=$(command -v mkdir) chmod=$(command -v chmod)

# stand_in NAME BODY: an executable NAME in the case's bin.
stand_in() {
  printf '#!/bin/bash\n%s\n' "$2" >"$dir/bin/$1"
  chmod +x "$dir/bin/$1"
}

# setup CASE [TOOL...]: a fresh tree in which the TOOLs are already installed.
setup() {
  case=$1
  shift
  dir=$work/$case
  mkdir -p "$dir/bin" "$dir/brakka"
  cp "$src/play" "$dir/play"
  touch "$dir/brakka/CMakeLists.txt" "$dir/calls"
  for tool in bash env dirname mkdir cat nproc locale iconv; do
    ln -s "$(command -v "$tool")" "$dir/bin/$tool"
  done
  # shellcheck disable=SC2016  # expanded when the stand-in runs
  stand_in id '[ "$1" = -u ] && echo "${FAKE_UID:-0}"'
  stand_in apt-get "echo \"apt-get \$* (DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-})\" >>'$dir/calls'
    [ -z \"\${FAKE_APT_FAIL:-}\" ] || { echo 'E: Unable to locate package cmake' >&2; exit 100; }
    [ \"\$1\" = install ] || exit 0
    for p in \"\$@\"; do
      case \"\$p\" in -*|install) ;; *) $cp '$dir/bin/.stand-in-'\"\$p\" '$dir/bin/'\"\$p\" ;; esac
    done"
  # The tools apt-get can install, kept aside until then.
  stand_in .stand-in-g++ 'exit 0'
  stand_in .stand-in-make 'exit 0'
  stand_in .stand-in-cmake "echo \"cmake \$*\" >>'$dir/calls'
    if [ \"\$1\" = --build ]; then
      [ -z \"\${FAKE_BUILD_FAIL:-}\" ] || { echo 'brakka/main.cpp:1:1: error: broken'; exit 1; }
      $mkdir -p build/release/brakka
      printf '#!/bin/bash\necho \"playing brakka \$*\"\n' >build/release/brakka/brakka
      $chmod +x build/release/brakka/brakka
    fi
    echo 'a line of the build log'"
  for tool in "$@"; do cp "$dir/bin/.stand-in-$tool" "$dir/bin/$tool"; done
}
with_sudo() { stand_in sudo "echo \"sudo \$*\" >>'$dir/calls'; exec \"\$@\""; }

# play [VAR=VALUE...] -- ARG...: ./play in the case's tree, with PATH its bin only.
play() {
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  status=0
  env -i PATH="$dir/bin" HOME="$dir" LANG=C.UTF-8 "${vars[@]}" "$dir/play" "$@" \
    </dev/null >"$dir/out" 2>"$dir/err" || status=$?
}
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, not $1"; }
expect_file() { [ "$(cat "$dir/$1")" = "$2" ] || fail "$1 is not: $2"; }
expect_in() { grep -qF -- "$2" "$dir/$1" || fail "$1 lacks: $2"; }
expect_not_in() { ! grep -qF -- "$2" "$dir/$1" || fail "$1 holds: $2"; }

build_calls="cmake --preset release -DGAMES_WARNINGS_AS_ERRORS=OFF
cmake --build --preset release --target brakka -j $(nproc)"

# ---------------------------------------------------------------- cases
setup root-installs-everything
play -- brakka
expect_status 0
expect_file calls "apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
apt-get install -y -qq cmake g++ make (DEBIAN_FRONTEND=noninteractive)
$build_calls"
expect_file err "installing cmake g++ make…
building brakka…"
expect_file out "playing brakka "
[ -f "$dir/build/play-install.log" ] || fail "no build/play-install.log"

setup user-installs-through-sudo g++
with_sudo
play FAKE_UID=1000 -- brakka
expect_status 0
expect_file calls "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake make
apt-get install -y -qq cmake make (DEBIAN_FRONTEND=noninteractive)
$build_calls"
expect_file out "playing brakka "

setup user-without-sudo
play FAKE_UID=1000 -- brakka
expect_status 1
expect_file calls ""
expect_in err "needs cmake g++ make"
expect_file out ""

setup no-apt-get
rm "$dir/bin/apt-get"
play -- brakka
expect_status 1
expect_in err "needs cmake g++ make"

setup tools-present cmake g++ make
play -- brakka
expect_status 0
expect_file calls "$build_calls"
expect_file err "building brakka…"
expect_file out "playing brakka "

setup install-fails
play FAKE_APT_FAIL=1 -- brakka
expect_status 1
expect_in err "E: Unable to locate package cmake"
expect_in err "could not install cmake g++ make"
expect_not_in calls "cmake --"
expect_file out ""

setup build-fails cmake g++ make
play FAKE_BUILD_FAIL=1 -- brakka
expect_status 1
expect_in err "building brakka…"
expect_in err "a line of the build log"
expect_in err "brakka/main.cpp:1:1: error: broken"
expect_in err "the build failed (log: build/play-build.log)"
expect_file out ""

setup ascii-locale cmake g++ make
play LANG=C -- brakka
expect_status 0
expect_file err "building brakka..."

# A GBK terminal gets the line in GBK, when the system can make the locale.
setup gbk-locale cmake g++ make
if localedef -i zh_CN -f GBK "$dir/zh_CN.GBK" 2>/dev/null; then
  play LOCPATH="$dir" LANG=zh_CN.GBK -- brakka
  expect_status 0
  printf 'building brakka\xa1\xad\n' >"$dir/expected"
  cmp -s "$dir/expected" "$dir/err" || fail "stderr is not 'building brakka…' in GBK"
else
  echo "gbk-locale: skipped, localedef cannot make zh_CN.GBK"
fi

for name in "" nosuch ../brakka brakka/; do
  setup "bad-name-${name//[^a-z]/_}" cmake g++ make
  play -- "$name"
  expect_status 2
  expect_in err "usage: ./play GAME, where GAME is one of: brakka"
  expect_file calls ""
done

echo "play: every case passed"

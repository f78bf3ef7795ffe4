#!/usr/bin/env bash
# The Debian package of a build, as apt and a user meet it: built with cpack,
# its contents and its control fields listed and checked, every dependency
# known to this machine's package tools, then unpacked into a throwaway root
# where the installed programs run (the demo against the installed simulated
# marketplace, the desktop program offscreen) and write nothing beside
# themselves.
#   tests/package/deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rongfan-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- The package -----------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents"
expected=(
  ./usr/bin/rongfan
  ./usr/bin/rongfan-cli
  ./usr/bin/rongfan-demo
  ./usr/libexec/rongfan/marketsim
  ./usr/libexec/rongfan/demo
  ./usr/share/applications/rongfan.desktop
  ./usr/share/icons/hicolor/scalable/apps/rongfan.svg
)
for path in "${expected[@]}"; do
  grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
# Nothing outside the places a program's files belong, all owned by root, none writable by others.
while read -r mode owner path; do
  case "$path" in
    ./usr/ | ./usr/bin/* | ./usr/libexec/ | ./usr/libexec/rongfan/* | ./usr/share/ | ./usr/share/applications/* | \
      ./usr/share/icons/* | ./usr/share/doc/*) ;;
    *) fail "unexpected path in the package: $path" ;;
  esac
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  [ "${mode:8:1}" = w ] && fail "$path is writable by anyone: $mode"
done <"$work/contents"
for program in usr/bin/rongfan usr/bin/rongfan-cli usr/libexec/rongfan/marketsim; do
  grep -q "^-rwxr-xr-x root/root ./$program\$" "$work/contents" || fail "$program is not an executable file"
done

# --- Its control fields ----------------------------------------------------
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends Recommends >"$work/control"
cat "$work/control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rongfan ] || fail "the package is not named rongfan"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends)
# The package names of a list of relations, one a line, alternatives and versions dropped.
names() { tr ',|' '\n\n' <<<"$1" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | grep -v '^$' | sort -u; }
names "$depends" >"$work/depends"
# The libraries the programs link, as dpkg-shlibdeps found them.
for library in libc6 libstdc++6 libcurl4 libsqlite3-0 libxlsxwriter4 libqt6core6 libqt6widgets6 \
  libqt6webenginewidgets6 libqt6webenginecore6; do
  grep -qFx "$library" "$work/depends" || fail "Depends lacks $library: $depends"
done
# A build dependency must never leak into what users install.
grep -q -- '-dev$' "$work/depends" && fail "Depends names a development package: $depends"
# Every package named must be one apt knows: installed here, or in its lists.
names "$depends, $(field Recommends)" >"$work/names"
while read -r name; do
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" &&
    ! apt-cache show "$name" >/dev/null 2>&1; then
    fail "no package $name is known to dpkg or apt"
  fi
done <"$work/names"
# apt resolves the whole package against what it knows, without installing it.
if [ -n "$(ls /var/lib/apt/lists/ 2>/dev/null | grep -v -e lock -e partial)" ]; then
  if ! apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    cat "$work/apt.log" >&2
    fail "apt cannot resolve the package's dependencies"
  fi
else
  echo "apt's package lists are empty here: the simulated install is left out"
fi

# --- Installed into a throwaway root ---------------------------------------
root=$work/root
dpkg -x "$deb" "$root"
python3 "$here/check_desktop_entry.py" "$root" || fail "the desktop entry or its icon is wrong"
(cd "$root" && find . -printf '%p %s %T@\n' | sort) >"$work/before"

home=$work/home
mkdir -p "$home" "$work/cwd"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
unset http_proxy HTTP_PROXY https_proxy no_proxy NO_PROXY all_proxy

"$root/usr/bin/rongfan-cli" --help >"$work/help" || fail "the installed rongfan-cli does not start"
grep -q -- "--xlsx" "$work/help" || fail "the installed rongfan-cli's help lacks --xlsx"

# The demo without a window: the installed simulated marketplace, the installed CLI.
if (cd "$work/cwd" && timeout 300 "$root/usr/bin/rongfan-demo" --cli demo-plain.taobao.com -q --json rows.json \
  >"$work/demo.out" 2>"$work/demo.err"); then
  ls "$work/cwd"/*.html >/dev/null 2>&1 || fail "the installed demo wrote no report"
  python3 -c 'import json,sys; rows=json.load(open(sys.argv[1])); sys.exit(0 if len(rows) == 60 else 1)' \
    "$work/cwd/rows.json" || fail "the installed demo did not list the demo shop's 60 items"
else
  cat "$work/demo.err" >&2
  fail "the installed demo failed"
fi

# The desktop program starts from the installed tree and stays up until ended.
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QT_LOGGING_RULES=qt.webenginecontext.info=false
set +e
(cd "$work/cwd" && timeout -s TERM 10 "$root/usr/bin/rongfan" >"$work/app.out" 2>"$work/app.err")
code=$?
set -e
if [ "$code" -ne 124 ]; then
  cat "$work/app.err" >&2
  fail "the installed desktop program ended by itself with status $code instead of running"
fi

(cd "$root" && find . -printf '%p %s %T@\n' | sort) >"$work/after"
if ! diff -u "$work/before" "$work/after" >&2; then
  fail "running the installed programs changed the installed tree"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the package passed every check"

#!/usr/bin/env bash
# Builds the Debian package, installs it, and checks it the way a user meets it: as an
# ordinary user with a fresh home folder, the console front end's help and first start,
# a drain of the demo site from the user's data folder, the menu entry and AppStream
# file, and the window under Xvfb (its picture is kept in build/default/package-check/).
# The package is removed at the end, whatever happened. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# The user the checks run as; nobody's own home folder is made afresh below.
user_id=65534

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
rm -f build/default/mossgrove_*.deb
(cd build/default && cpack -G DEB)
deb=$(ls "$root"/build/default/mossgrove_*.deb)
echo "package-check: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

out=$root/build/default/package-check
rm -rf "$out"
mkdir -p "$out"
home=$(mktemp -d /tmp/mossgrove-package-check.XXXXXX)
chmod 755 "$home"
site=""
cleanup() {
  if [ -n "$site" ]; then kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true; fi
  $SUDO apt-get remove -y -qq mossgrove >/dev/null || true
  $SUDO rm -rf "$home"
}
trap cleanup EXIT
$SUDO chown "$user_id:$user_id" "$home"

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq --no-install-recommends "$deb"

# A clean environment: only what a login would give the user.
as_user() {
  $SUDO setpriv --reuid="$user_id" --regid="$user_id" --clear-groups -- \
    env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
fail() { echo "package-check: $*" >&2; exit 1; }

echo "package-check: mossgrove-nox --help"
as_user timeout 60 mossgrove-nox --help >"$out/help.txt" || fail "mossgrove-nox --help failed"
grep -q -- "--drain" "$out/help.txt" || fail "the help text lacks --drain"
test -s /usr/share/man/man1/mossgrove-nox.1 || test -s /usr/share/man/man1/mossgrove-nox.1.gz ||
  fail "no manual page"

echo "package-check: first start"
data=$home/.local/share/Mossgrove
as_user timeout 60 mossgrove-nox >"$out/first-start.txt" 2>&1 || { cat "$out/first-start.txt"; fail "first start failed"; }
grep -q "首次启动" "$out/first-start.txt" || { cat "$out/first-start.txt"; fail "the first start said nothing"; }
test -s "$data/mv.mdb" || fail "no database in $data"
[ "$(stat -c %a "$data")" = 700 ] || fail "$data is not owner-only"

echo "package-check: menu entry and AppStream file"
desktop-file-validate /usr/share/applications/org.mossgrove.Mossgrove.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.mossgrove.Mossgrove.metainfo.xml
test -s /usr/share/icons/hicolor/scalable/apps/mossgrove.svg || fail "no icon"

echo "package-check: the window under Xvfb"
as_user timeout 120 xvfb-run -a -s "-screen 0 1400x900x24" \
  mossgrove --screenshot "$home/window.png" --screenshot-after 5 >"$out/window.txt" 2>&1 ||
  { cat "$out/window.txt"; fail "the window did not start"; }
test -s "$home/window.png" || { cat "$out/window.txt"; fail "no picture of the window"; }
cp "$home/window.png" "$out/window.png"

echo "package-check: drain of the demo site from the user's data folder"
# The demo sites are the build's (not part of the package); their program folder is the
# user's data folder of XDG_DATA_HOME=$home/demo-data.
demo_data=$home/demo-data
ready=$home/demo-ready.txt
$SUDO mkdir -p "$demo_data"
"$root/build/default/demo-bin/mossgrove-demo-site" --folder "$demo_data/Mossgrove" --nox /usr/bin/mossgrove-nox \
  --ready-file "$ready" --lifetime 600 >"$out/demo-site.txt" 2>&1 &
site=$!
for _ in $(seq 1 150); do
  [ -f "$ready" ] && break
  kill -0 "$site" 2>/dev/null || { cat "$out/demo-site.txt"; fail "the demo sites did not start"; }
  sleep 0.2
done
[ -f "$ready" ] || { cat "$out/demo-site.txt"; fail "the demo sites did not answer"; }
plan=$(sed -n 's/^plan=//p' "$ready")
$SUDO chown -R "$user_id:$user_id" "$demo_data"
as_user XDG_DATA_HOME="$demo_data" timeout 300 mossgrove-nox --drain "$plan" >"$out/drain.txt" 2>&1 ||
  { tail -40 "$out/drain.txt"; fail "the drain failed"; }
count() { sqlite3 "$demo_data/Mossgrove/mv.mdb" "$1"; }
done_rows=$(count "SELECT count(*) FROM list WHERE planid=$plan AND actionflag<>0 AND postflag<>0")
published=$(count "SELECT count(*) FROM list WHERE planid=$plan AND postflag<>0 AND errflag=0")
# Twenty articles; one the target already has is turned away by its duplicate check.
[ "$done_rows" = 20 ] && [ "$published" = 19 ] ||
  { tail -40 "$out/drain.txt"; fail "drain: $done_rows articles done, $published published (20 and 19 expected)"; }

echo "package-check: passed ($(basename "$deb"); the window's picture: $out/window.png)"

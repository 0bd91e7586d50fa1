#!/usr/bin/env bash
# Installs what the program needs, builds it and shows it at work:
#
#   ./run.sh [ARGS]         the demo: a small source site and a target site start on free
#                           loopback ports, and Mossgrove harvests the one and publishes to
#                           the other, on its own demo program folder (build/default/demo-folder)
#   ./run.sh --own [ARGS]   Mossgrove on its own program folder (build/default/bin, which
#                           holds your database mv.mdb)
#   ./run.sh --web [ARGS]   the demo in the console front end with its web console, display or
#                           not: open http://127.0.0.1:8080/ in a browser (another port with
#                           MOSSGROVE_WEB_PORT=PORT)
#
# With a display the windowed program starts, otherwise the console front end (for it,
# see ./build/default/bin/mossgrove-nox --help). ARGS are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")"

own=0
web=0
if [ "${1:-}" = "--own" ]; then
  own=1
  shift
elif [ "${1:-}" = "--web" ]; then
  web=1
  shift
fi
web_port=${MOSSGROVE_WEB_PORT:-8080}

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

bin=$PWD/build/default/bin
has_display() { [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; }

if [ "$own" = 1 ]; then
  if has_display; then
    exec "$bin/mossgrove" "$@"
  fi
  echo "run.sh: no display found; starting the console front end"
  exec "$bin/mossgrove-nox" "$@"
fi

# The demo. Its folder is made afresh at every run (never your own mv.mdb); the sites
# end with this script.
demo=$PWD/build/default/demo-folder
ready=$PWD/build/default/demo-ready.txt
site_log=$PWD/build/default/demo-site.log
rm -f "$ready"
"$PWD/build/default/demo-bin/mossgrove-demo-site" --folder "$demo" --nox "$bin/mossgrove-nox" \
  --ready-file "$ready" >"$site_log" 2>&1 &
site=$!
trap 'kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true' EXIT
for _ in $(seq 1 150); do
  [ -f "$ready" ] && break
  if ! kill -0 "$site" 2>/dev/null; then
    cat "$site_log" >&2
    echo "run.sh: the demo sites did not start" >&2
    exit 1
  fi
  sleep 0.2
done
if [ ! -f "$ready" ]; then
  cat "$site_log" >&2
  echo "run.sh: the demo sites did not answer within 30 seconds" >&2
  exit 1
fi
value() { sed -n "s/^$1=//p" "$ready"; }
plan=$(value plan)

cat <<INFO

  Mossgrove demo
  ------------------------------------------------------------------
  source site, harvested:      $(value source)
  target site, published to:   $(value target)   <- open it in a browser
  demo program folder:         $demo

  Mossgrove collects the source site's two list pages (one in GBK, one in UTF-8) and
  their 20 articles, marks the pictures with a watermark, and publishes the articles
  (with their comments as replies) to the target site, one every few seconds. One of
  them is already on the target and is turned away by the duplicate check.
  In the window, automatic operation is on from the start; its first stage comes about
  half a minute after the window opens. The run goes on until you close the window or
  press Ctrl-C.

INFO

if [ "$web" = 1 ]; then
  cat <<WEB
  Web console: open  http://127.0.0.1:$web_port/  in a browser on this machine (from another
  machine, forward the port: ssh -L $web_port:127.0.0.1:$web_port THIS-HOST). Ctrl-C ends the demo.

WEB
  "$bin/mossgrove-nox" --folder "$demo" --auto --plans "$plan" --web "127.0.0.1:$web_port" "$@"
elif has_display; then
  "$bin/mossgrove" --folder "$demo" "$@"
else
  echo "run.sh: no display found; running the console front end (Ctrl-C ends the demo)"
  "$bin/mossgrove-nox" --folder "$demo" --auto --plans "$plan" "$@"
fi

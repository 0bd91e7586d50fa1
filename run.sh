#!/usr/bin/env bash
# Installs what the program needs, builds it and runs it on its program folder
# (build/default/bin, which holds the delivered database mv.mdb): the windowed program
# when a display is available, the console front end otherwise. Arguments are passed on
# (for the console, see ./build/default/bin/mossgrove-nox --help).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/default/bin/mossgrove "$@"
fi
echo "run.sh: no display found; starting the console front end"
exec ./build/default/bin/mossgrove-nox "$@"

#!/usr/bin/env bash
# Installs what the program needs, builds it and runs it on its program folder
# (build/default/bin, which holds the delivered database mv.mdb).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
exec ./build/default/bin/mossgrove-nox "$@"

#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite.
#   ./test.sh          release build (build/default) and its tests
#   ./test.sh --asan   the same suite under AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
set -euo pipefail
cd "$(dirname "$0")"

preset=default
case "${1:-}" in
  --asan) preset=asan ;;
  "") ;;
  *) echo "usage: $0 [--asan]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
# Widget tests need no display.
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"

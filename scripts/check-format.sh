#!/usr/bin/env bash
# Fails when a tracked C++ source or header does not follow .clang-format, naming each file.
# Run from anywhere; fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r file; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file" >&2
        bad=1
    fi
done < <(git ls-files '*.cpp' '*.h')
if [ "$bad" -ne 0 ]; then
    echo "check-format: run clang-format -i on the files above" >&2
    exit 1
fi
echo "check-format: every source follows .clang-format"

#!/usr/bin/env bash
# Fails on an #include that points up a layer, naming the file and line. Layers, bottom to
# top: base, rules, net, storage, engine, run, then the front ends (ui, web, app). A file
# may include its own layer and the ones the table below lists for it; nothing else.
# engine/extract, engine/collect and engine/publish are one layer: collection runs the
# intermediate processing and publishing reuses collection's login hints. ui/, web/ and
# app/ are included by their folders (config/, main/, manual/ are ui/; web/).
# Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers each layer may include, besides itself.
declare -A allowed=(
    [base]=""
    [rules]="base"
    [net]="base rules"
    [storage]="base rules net"
    [engine]="base rules net storage"
    [run]="base rules net storage engine"
    [ui]="base rules net storage engine run"
    [web]="base rules net storage engine run"
    [app]="base rules net storage engine run ui web"
)

# Edges that point up today and are kept on purpose, as "file|included path". Empty: the
# code follows the table.
exceptions=(
)

# The layer a source file belongs to, from its folder.
layer_of_file() {
    case "$1" in
    src/core/base/*) echo base ;;
    src/core/rules/*) echo rules ;;
    src/core/net/*) echo net ;;
    src/core/storage/*) echo storage ;;
    src/core/engine/*) echo engine ;;
    src/core/run/*) echo run ;;
    src/ui/*) echo ui ;;
    src/web/*) echo web ;;
    src/app/*) echo app ;;
    *) echo "" ;;
    esac
}

# The layer an include path points into; empty for a file beside the includer or outside
# the project. The front ends are included by their folders inside src/ui and src/.
layer_of_include() {
    case "$1" in
    base/*) echo base ;;
    rules/*) echo rules ;;
    net/*) echo net ;;
    storage/*) echo storage ;;
    engine/*) echo engine ;;
    run/*) echo run ;;
    config/* | main/* | manual/* | ui/*) echo ui ;;
    web/*) echo web ;;
    app/*) echo app ;;
    *) echo "" ;;
    esac
}

is_exception() {
    local entry
    for entry in "${exceptions[@]}"; do
        [ "$entry" = "$1|$2" ] && return 0
    done
    return 1
}

bad=0
while IFS= read -r file; do
    from=$(layer_of_file "$file")
    [ -n "$from" ] || continue
    while IFS=: read -r line path; do
        to=$(layer_of_include "$path")
        if [ -z "$to" ] || [ "$to" = "$from" ] || [[ " ${allowed[$from]} " == *" $to "* ]]; then
            continue
        fi
        is_exception "$file" "$path" && continue
        echo "$file:$line: includes \"$path\": $from may not include $to" >&2
        bad=1
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" \
        | sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/' || true)
done < <(git ls-files 'src/*.cpp' 'src/*.h')
if [ "$bad" -ne 0 ]; then
    echo "check-layers: the includes above point up a layer (order: base, rules, net, storage, engine, run, ui/web/app)" >&2
    exit 1
fi
echo "check-layers: every include points down a layer"

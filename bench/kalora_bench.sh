#!/bin/sh
# KALORA on a generated 200,000-line DUAL program that uses every statement
# group, against cat copying the same input and output bytes in the same run.
# Usage: bench/kalora_bench.sh [--lines N] [--runs R] [--keep DIR]
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target kalora kalora_bench >/dev/null
exec "$BUILD/bench/kalora_bench" "$BUILD/compiler/kalora" "$@"

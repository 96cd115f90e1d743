#!/bin/bash
# Installs what is missing, builds the program and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run-only
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DVOSTRELAN_TESTS=OFF
cmake --build build-run -j"$(nproc)"
exec build-run/vostrelan "$@"

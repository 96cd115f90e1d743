#!/usr/bin/env bash
# Runs the end-to-end tests against a built program, under a virtual X server,
# driven through WebKitWebDriver.
# Usage: e2e/run.sh [path/to/vostrelan] [unittest arguments...]   (default: build/vostrelan)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-$here/../build/vostrelan}")
shift || true
if [ ! -x "$binary" ]; then
  echo "no program at $binary: build it first (cmake -S . -B build && cmake --build build)" >&2
  exit 1
fi
mkdir -p "$here/artifacts"
export VOSTRELAN_BINARY="$binary" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
cd "$here"
if [ "$#" -eq 0 ]; then
  set -- discover -v -s "$here" -p '*_test.py'
else
  set -- -v "$@"
fi
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 -m unittest "$@"

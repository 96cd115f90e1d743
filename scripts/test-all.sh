#!/bin/bash
# Installs what is missing, builds everything and runs every test suite:
# the backend's tests and the page's tests (through CTest), the window's
# end-to-end tests under Xvfb, the Windows build's tests under Wine, and the
# sanitizer builds with the fuzz targets (.ci/hardening.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
failed=()
step() {
  local name=$1; shift
  echo "==== $name"
  if "$@"; then echo "==== $name: passed"; else echo "==== $name: FAILED"; failed+=("$name"); fi
}
build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j"$(nproc)"
}
step "include floors" python3 scripts/check-layers.py
step "build" build || true
if [[ " ${failed[*]} " != *" build "* ]]; then
  # The backend's tests, the page's tests (page_tests), the command line run as a process
  # (command_line, bookmark_import) and the window's end-to-end tests (window_e2e).
  step "backend, page and window tests" ctest --test-dir build --output-on-failure -j2
fi
step "Windows build under Wine" .ci/windows-tests.sh
step "Windows program under Wine" .ci/windows-shell-tests.sh
step "sanitizers and fuzzing" .ci/hardening.sh
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."

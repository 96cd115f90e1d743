#!/usr/bin/env bash
# Builds the backend's test suite for Windows with MinGW-w64 and runs it under Wine,
# then reads the archive that the Windows backup test wrote back with Linux tools.
# Usage: .ci/windows-tests.sh [build folder]      (default: build-win)
# Needs: g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev, wine64, googletest,
# nlohmann-json3-dev, npm, unzip, python3, and the network for the fetched sources; configuring
# the Windows program too needs dotnet (the WebView2 SDK), librsvg2-bin and icoutils (its icon).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win}")
wine=/usr/lib/wine/wine64
jobs=$(nproc)

[ -x "$wine" ] || { echo "windows-tests: $wine is missing (package wine64)" >&2; exit 1; }
export LC_ALL=C.UTF-8  # Wine names the host's files in the locale's encoding

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.toolchain.cmake" -DVOSTRELAN_WINE="$wine"

# Wine's server and background services for this build's prefix, started with every
# standard stream closed: a service that inherited a pipe would keep ctest waiting.
stop_wine() {
  WINEPREFIX="$build/wineprefix" "$(dirname "$wine")/wineserver" -k </dev/null >/dev/null 2>&1 || true
}
trap stop_wine EXIT
"$build/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1

# Only the suite: test discovery runs it under Wine as part of the build.
cmake --build "$build" --target vostrelan_tests -j "$jobs"

check="$build/archive-check"
rm -rf "$check"
mkdir -p "$check"
VOSTRELAN_ARCHIVE_CHECK="Z:${check//\//\\}" \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error </dev/null

# The archive of WindowsBackup.ArchiveOfChineseNamesIsComplete, read back on this side.
shopt -s nullglob
archives=("$check"/*.zip)
if [ "${#archives[@]}" -ne 1 ] || [ ! -f "${archives[0]}.entries" ]; then
  echo "windows-tests: expected one archive and its entry list in $check" >&2
  ls -la "$check" >&2
  exit 1
fi
archive=${archives[0]}
unzip -t "$archive"
python3 - "$archive" "$archive.entries" <<'EOF'
import sys, zipfile, zlib

archive, listing = sys.argv[1], sys.argv[2]
with open(listing, encoding="utf-8") as f:
    expected = [line.split("\t") for line in f.read().splitlines()]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit(f"zipfile: bad entry {bad!r}")
    infos = z.infolist()
    names = [i.filename for i in infos]
    # zipfile decodes a name as UTF-8 only when its flag says so: equal names prove the flag too
    if names != [e[0] for e in expected]:
        sys.exit(f"zipfile: names {names} differ from {[e[0] for e in expected]}")
    for info, (name, size, crc) in zip(infos, expected):
        data = z.read(info)
        if len(data) != int(size) or zlib.crc32(data) != int(crc):
            sys.exit(f"zipfile: {name}: {len(data)} bytes, CRC {zlib.crc32(data)}; expected {size}, {crc}")
print(f"zipfile: {len(infos)} entries of {archive} read back as written")
EOF

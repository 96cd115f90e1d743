#!/usr/bin/env bash
# Builds the backend's test suite and the console program vostrelan-cli.exe for Windows with
# MinGW-w64 and runs them under Wine, then reads the archives they wrote back with Linux tools.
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

# The suite (test discovery runs it under Wine as part of the build) and the console program.
cmake --build "$build" --target vostrelan_tests vostrelan-cli -j "$jobs"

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

# --- vostrelan-cli.exe as cmd or Task Scheduler starts it. Its streams go to files: Wine's
# background services keep inherited pipes open. Chrome's two-profile fixture is laid into the
# prefix's own LOCALAPPDATA, which Wine sets for its programs whatever this side's environment.
cli="$build/cli-check"
rm -rf "$cli"
mkdir -p "$cli/资料"
printf 'notes\n' >"$cli/资料/说明.txt"
winpath() { echo "Z:${1//\//\\}"; }
cli_run() {  # NAME ARGS...: runs vostrelan-cli.exe ARGS into $cli/NAME.out and .err; sets $status
  local name=$1
  shift
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$build/wineprefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES='mscoree,mshtml=' "$wine" "$build/vostrelan-cli.exe" "$@" \
    </dev/null >"$cli/$name.out" 2>"$cli/$name.err" || status=$?
}
cli_expect() {  # NAME STATUS
  if [ "$status" -ne "$2" ]; then
    echo "windows-tests: vostrelan-cli ($1) exited with $status, expected $2" >&2
    cat "$cli/$1.out" "$cli/$1.err" >&2
    exit 1
  fi
}

cli_run list-before list --json
cli_expect list-before 0
user_data=$(python3 - "$cli/list-before.out" "$build/wineprefix" <<'EOF'
import json, sys
listed = json.load(open(sys.argv[1], encoding="utf-8"))
assert list(listed) == ["browsers", "commonDirs", "drives"], list(listed)
assert len(listed["browsers"]) == 7 and any(d["letter"] == "C" for d in listed["drives"]), listed
chrome = listed["browsers"][0]
assert chrome["name"] == "Chrome", chrome
# C:\users\<name>\AppData\Local\Google\Chrome\User Data\Default\Bookmarks, its User Data here
path = chrome["bookmarkPath"]
assert path[:3].upper() == "C:\\", path
print(sys.argv[2] + "/drive_c/" + "/".join(path[3:].split("\\")[:-2]))
EOF
)
mkdir -p "$(dirname "$user_data")"
rm -rf "$user_data"
cp -r "$root/tests/fixtures/browsers/chromium-profiles" "$user_data"

cli_run list-after list --json
cli_expect list-after 0
python3 - "$cli/list-after.out" <<'EOF'
import json, sys
chrome = json.load(open(sys.argv[1], encoding="utf-8"))["browsers"][0]
assert chrome["found"] and chrome["bookmarkCount"] == 5, chrome
print(f"vostrelan-cli list --json: Chrome found, {chrome['bookmarkCount']} bookmarks in two profiles")
EOF

# Chinese in arguments and in the output both ways: the usage error in UTF-8, a browser named in
# Chinese that is not there, a destination and a folder with Chinese names.
cli_run usage backup --to "$(winpath "$cli/备份")" --browsers Safari
cli_expect usage 2
grep -qx 'vostrelan-cli: --browsers: 未知名称 "Safari"' "$cli/usage.err" ||
  { echo "windows-tests: no usage error in UTF-8:" >&2; cat "$cli/usage.err" >&2; exit 1; }

cli_run backup backup --to "$(winpath "$cli/备份")" --browsers Chrome,QQ浏览器 --add "$(winpath "$cli/资料")"
cli_expect backup 3
python3 - "$cli" "$(winpath "$cli/备份")" <<'EOF'
import os, re, subprocess, sys, zipfile

folder, dest = sys.argv[1], sys.argv[2]
out = open(os.path.join(folder, "backup.out"), encoding="utf-8").read()
err = open(os.path.join(folder, "backup.err"), encoding="utf-8").read().splitlines()
match = re.fullmatch(re.escape(dest + "\\") + r"(Vostrelan_\d{4}-\d\d-\d\d_\d{4}\.zip)\n", out)
assert match, f"standard output: {out!r}"
items = [re.sub(r"^ *\d+% ", "", line) for line in err]
assert items == ["[1/2] Chrome 书签", "[2/2] 资料", "校验中...", "未备份: QQ浏览器: 未检测到"], err
archive = os.path.join(folder, "备份", match.group(1))
subprocess.run(["unzip", "-tq", archive], check=True)
with zipfile.ZipFile(archive) as z:
    assert z.testzip() is None
    assert sorted(z.namelist()) == ["Chrome 书签/Chrome_bookmarks.html", "资料/说明.txt"], z.namelist()
    html = z.read("Chrome 书签/Chrome_bookmarks.html").decode()
    assert "\t<DT><H3>工作</H3>\n" in html and html.count("<DT><A ") == 5, html
    assert z.read("资料/说明.txt") == b"notes\n"
print(f"vostrelan-cli backup: {archive} read back; status 3 for the browser it did not find")
EOF

# The archive commands on that archive, as on Windows: its manifest, its check, a restore into a
# new folder, and the same restore again, which finds every file already there.
made=("$cli/备份"/Vostrelan_*.zip)
cli_run show show "$(winpath "${made[0]}")"
cli_expect show 0
grep -q '^Vostrelan ' "$cli/show.out" || { echo "windows-tests: show printed no manifest" >&2; cat "$cli/show.out" >&2; exit 1; }
cli_run check check "$(winpath "${made[0]}")"
cli_expect check 0
cli_run restore restore "$(winpath "${made[0]}")" --to "$(winpath "$cli/恢复")" --quiet
cli_expect restore 0
cmp "$cli/恢复/资料/说明.txt" "$cli/资料/说明.txt"
grep -q '<DT><A ' "$cli/恢复/Chrome 书签/Chrome_bookmarks.html" ||
  { echo "windows-tests: the restored export holds no link" >&2; exit 1; }
cli_run restore-again restore "$(winpath "${made[0]}")" --to "$(winpath "$cli/恢复")" --quiet
cli_expect restore-again 0
grep -q '已存在，相同: 2' "$cli/restore-again.out" ||
  { echo "windows-tests: the second restore wrote again:" >&2; cat "$cli/restore-again.out" >&2; exit 1; }
echo "vostrelan-cli: show, check and restore of $(basename "${made[0]}")"

# Documents moved away from the profile, as a user or a sync client moves it (the registry's User
# Shell Folders): the list and the backup follow it, under the folder's own name.
moved="$cli/云盘/我的文档"
mkdir -p "$moved"
printf 'plan\n' >"$moved/计划.txt"
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine_reg() {
  env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$build/wineprefix" WINEDEBUG=-all "$wine" reg "$@" \
    </dev/null >/dev/null 2>&1
}
wine_reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d "$(winpath "$moved")" /f
cli_run list-moved list --json
cli_run backup-moved backup --to "$(winpath "$cli/备份-文档")" --browsers none --folders 文档
wine_reg delete "$shell_folders" /v Personal /f
cli_expect list-moved 0
cli_expect backup-moved 0
python3 - "$cli" "$(winpath "$moved")" <<'EOF2'
import glob, json, os, sys, zipfile
folder, moved = sys.argv[1], sys.argv[2]
dirs = json.load(open(os.path.join(folder, "list-moved.out"), encoding="utf-8"))["commonDirs"]
documents = [d for d in dirs if d["name"] == "文档"]
assert len(documents) == 1 and documents[0]["path"].lower() == moved.lower(), (dirs, moved)
assert documents[0]["size"] == "5 B", documents
archives = glob.glob(os.path.join(folder, "备份-文档", "*.zip"))
assert len(archives) == 1, archives
with zipfile.ZipFile(archives[0]) as z:
    assert z.namelist() == ["文档/计划.txt"] and z.read("文档/计划.txt") == b"plan\n", z.namelist()
print(f"vostrelan-cli: Documents moved to {moved} is listed and backed up from there")
EOF2

# The console program's help says what it does without arguments, and does it.
cli_run bare
cli_expect bare 2
cli_run help --help
cli_expect help 0
grep -q '本程序不带参数时显示用法并以状态 2 退出' "$cli/help.out" ||
  { echo "windows-tests: the help does not say what vostrelan-cli does without arguments" >&2; exit 1; }
grep -q '^用法:' "$cli/bare.err" || { echo "windows-tests: no usage without arguments" >&2; exit 1; }
echo "vostrelan-cli: the usage without arguments, as its help says"

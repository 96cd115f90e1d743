#!/usr/bin/env bash
# Builds the Windows program vostrelan.exe and its package with MinGW-w64, reads its resources
# back with Linux tools, and runs the real program under Wine inside Xvfb. Wine has no WebView2
# runtime: the program's runtime check is tested as it is (the "Missing Requirements" box), and
# its window against a stand-in runtime that reports a chosen version (tests/win_shell/).
# Usage: .ci/windows-shell-tests.sh [build folder]      (default: build-win, shared with
# .ci/windows-tests.sh). Needs what that script needs, and dotnet, librsvg2-bin, icoutils,
# python3-pefile, xvfb, imagemagick, iproute2 and unshare (util-linux). The program runs in a
# network namespace of its own, so that its installer download reaches nothing but a local proxy.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
wine=/usr/lib/wine/wine64
export LC_ALL=C.UTF-8

if [ "${1:-}" != --inside ]; then
  build=$(realpath -m "${1:-$root/build-win}")
  [ -x "$wine" ] || { echo "windows-shell-tests: $wine is missing (package wine64)" >&2; exit 1; }
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.toolchain.cmake" -DVOSTRELAN_WINE="$wine"
  cmake --build "$build" --target vostrelan vostrelan-cli package win_shell_test_helpers -j "$(nproc)"

  echo "== resources"
  /usr/bin/python3 "$root/tests/win_shell/check_resources.py" "$build/vostrelan.exe"
  /usr/bin/python3 "$root/tests/win_shell/check_resources.py" --console "$build/vostrelan-cli.exe"
  wrestool --extract --type=group_icon --output="$build/vostrelan-readback.ico" "$build/vostrelan.exe"
  icons=$(icotool --list "$build/vostrelan-readback.ico")
  echo "$icons"
  [ "$(grep -c 'bit-depth=32' <<<"$icons")" -eq 6 ] || { echo "icotool: expected six 32-bit images" >&2; exit 1; }

  echo "== package"
  package="$build/vostrelan-1.0.0-windows-x64.zip"
  listing=$(unzip -Z1 "$package" | sort)
  echo "$listing"
  expected=$'vostrelan-1.0.0-windows-x64/\nvostrelan-1.0.0-windows-x64/THIRD-PARTY-NOTICES.txt\nvostrelan-1.0.0-windows-x64/WebView2Loader.dll\nvostrelan-1.0.0-windows-x64/vostrelan-cli.exe\nvostrelan-1.0.0-windows-x64/vostrelan.exe'
  [ "$listing" = "$expected" ] || { echo "package: unexpected contents" >&2; exit 1; }
  unpacked="$build/package-readback"
  rm -rf "$unpacked" && mkdir -p "$unpacked" && unzip -q "$package" -d "$unpacked"
  /usr/bin/python3 "$root/tests/win_shell/check_resources.py" --stripped "$unpacked/vostrelan-1.0.0-windows-x64/vostrelan.exe"
  /usr/bin/python3 "$root/tests/win_shell/check_resources.py" --console --stripped \
    "$unpacked/vostrelan-1.0.0-windows-x64/vostrelan-cli.exe"
  notice_file="$unpacked/vostrelan-1.0.0-windows-x64/THIRD-PARTY-NOTICES.txt"
  notices=$(grep '^==== ' "$notice_file" | tr -d '\r')
  echo "$notices"
  # SQLite, WebView2, zlib, simdjson, nlohmann/json, Vue, the MinGW-w64 runtime with winpthreads,
  # GCC's runtime libraries, and the full licence texts that they name.
  [ "$(wc -l <<<"$notices")" -eq 9 ] || { echo "package: expected nine notices" >&2; exit 1; }
  for text in '---- Apache-2.0' 'Apache License' 'winpthreads' 'GCC RUNTIME LIBRARY EXCEPTION' 'License: ZPL-2.1'; do
    grep -qF -- "$text" "$notice_file" || { echo "package: the notices lack \"$text\"" >&2; exit 1; }
  done
  ! grep -n '/usr/share/' "$notice_file" || { echo "package: the notices point at this machine's files" >&2; exit 1; }

  # Wine's display is this Xvfb; its server starts inside it, in a prefix of its own. A user
  # other than root gets the network namespace inside a user namespace of its own.
  isolate=(unshare --net)
  [ "$(id -u)" -eq 0 ] || isolate=(unshare --user --map-root-user --net)
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "${isolate[@]}" "$0" --inside "$build"
fi

# ---- Inside Xvfb and a network namespace that holds only the loopback device.
build=$2
ip link set lo up
export WINEPREFIX="$build/wineprefix-shell" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' WINEARCH=win64
wineserver="$(dirname "$wine")/wineserver"
work=$(mktemp -d)
proxy=""
trap '[ -n "$proxy" ] && kill "$proxy" 2>/dev/null; "$wineserver" -k >/dev/null 2>&1; rm -rf "$work"' EXIT
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
probe() { "$wine" "$build/window_probe.exe" "$@" </dev/null | tr -d '\r' || true; }
winpath() { echo "Z:${1//\//\\}"; }

# Any download goes to a local proxy, which writes down the request and refuses it.
exec 3< <(/usr/bin/python3 -u - "$work/proxy.log" <<'EOF'
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
server.settimeout(600)
print(server.getsockname()[1], flush=True)
with open(sys.argv[1], "w") as log:
    for _ in range(20):
        try:
            client, _ = server.accept()
        except socket.timeout:
            break
        client.settimeout(10)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = client.recv(4096)
            if not chunk:
                break
            request += chunk
        log.write(request.split(b"\r\n")[0].decode("latin-1") + "\n")
        log.flush()
        client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        client.close()
EOF
)
proxy=$!
read -r port <&3
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
"$wine" reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1
"$wine" reg add "$settings" /v ProxyServer /t REG_SZ /d "127.0.0.1:$port" /f >/dev/null 2>&1

title='Vostrelan - 浏览器书签备份工具'
startFailed='Vostrelan 无法启动'
required='The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently so please wait.'
outdated='The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download silently so please wait.'
passed=0 failed=0
pass() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }
expect() {  # expect NAME ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1"; printf '  got:      %q\n  expected: %q\n' "$2" "$3"; fi
}

# Starts the program in the background: its standard error to $work/err, its status to $work/status.
start() {
  rm -f "$work/err" "$work/status"
  ( set +e; env "$@" "$wine" "$program" </dev/null >/dev/null 2>"$work/err"; echo $? >"$work/status" ) &
  running=$!
}
finish() {
  wait "$running"
  error=$(tr -d '\r' <"$work/err"); status=$(cat "$work/status")
}
program="$build/vostrelan.exe"
fake90=$(winpath "$build/fake-runtime-90.0.818.66")
fake120=$(winpath "$build/fake-runtime-120.0.2210.91")

echo "== words the window program does not know: a usage error, no window"
for words in "bakcup --to Z:\\tmp" "help" "-V" "List" "--automation list"; do
  # shellcheck disable=SC2086
  out=$( { "$wine" "$program" $words </dev/null >/dev/null; } 2>&1 | tr -d '\r'; echo "status ${PIPESTATUS[0]}")
  expect "'$words' ends with status 2" "$(tail -n1 <<<"$out")" "status 2"
  expect "'$words' names the word first" "$(head -n1 <<<"$out" | grep -c '^vostrelan: ')" 1
  expect "'$words' says where the help is" "$(grep -c '^详见 vostrelan --help$' <<<"$out")" 1
done
expect "no window opened" "$(probe absent "$title" 2)" ""
version=$("$wine" "$program" --version </dev/null 2>/dev/null | tr -d '\r'; echo "status ${PIPESTATUS[0]}")
expect "--version is the command line's" "$version" $'vostrelan 1.0.0\nstatus 0'

echo "== no runtime, Cancel"
start
box=$(probe box "Missing Requirements" cancel 120)
finish
expect "the box asks for the runtime" "$(grep '^text:' <<<"$box")" "text: $required"
expect "the box offers OK and Cancel" "$(grep '^button:' <<<"$box" | tr '\n' ' ')" "button: OK button: Cancel "
expect "Cancel ends with the Error line" "$error" "Error: WebView2 runtime not installed"
expect "and status 1" "$status" 1
expect "no window opened" "$(probe absent "$title" 2)" ""

echo "== an outdated runtime, Cancel"
start WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$fake90"
box=$(probe box "Missing Requirements" cancel 120)
finish
expect "the box asks for an update" "$(grep '^text:' <<<"$box")" "text: $outdated"
expect "Cancel ends with the Error line" "$error" "Error: WebView2 runtime not installed"
expect "and status 1" "$status" 1

echo "== a second start while the first asks for the runtime"
start
probe absent "Missing Requirements" 120 >/dev/null
second=$( { "$wine" "$program" </dev/null >/dev/null; } 2>&1; echo "status $?")
expect "the second start ends at once, quietly" "$second" "status 0"
box=$(probe box "Missing Requirements" cancel 10)
finish
expect "the first one still asks" "$(grep '^text:' <<<"$box")" "text: $required"

echo "== no runtime, OK, the download refused"
start
probe box "Missing Requirements" ok 120 >/dev/null
box=$(probe box "Error" ok 120)
finish
expect "the Error box says why" "$(grep '^text:' <<<"$box")" \
  "text: downloading the WebView2 installer failed: what arrived is no Windows program"
expect "the run ends with the same Error line" "$error" \
  "Error: downloading the WebView2 installer failed: what arrived is no Windows program"
expect "and status 1, with no second box" "$status/$(probe absent "$startFailed" 2)" "1/"
expect "the download asked for Microsoft's installer over HTTPS" "$(grep -c '^CONNECT .*:443 ' "$work/proxy.log")" 1
expect "nothing left in the temporary folder" \
  "$(ls "$WINEPREFIX"/drive_c/users/*/Temp/ 2>/dev/null | grep -c -i -e vostrelan -e setup)" 0

echo "== no network at all"
"$wine" reg add "$settings" /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null 2>&1
start
probe box "Missing Requirements" ok 120 >/dev/null
box=$(probe box "Error" ok 120)
finish
"$wine" reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1
expect "the Error box says that the network is needed" "$(grep -c '^text: 无法下载 WebView2 运行时: 这台电脑没有连上网络' <<<"$box")" 1
expect "and where the runtime can be fetched by hand" "$(grep -c 'https://developer.microsoft.com/microsoft-edge/webview2/' <<<"$box")" 1
expect "status 1" "$status" 1

echo "== no loader beside the program"
mkdir "$work/alone" && cp "$build/vostrelan.exe" "$work/alone/"
program="$work/alone/vostrelan.exe"
start
box=$(probe box "$startFailed" ok 120)
finish
program="$build/vostrelan.exe"
expect "a box says why" "$(grep '^text:' <<<"$box" | cut -c1-80)" "text: Vostrelan 无法启动。"
expect "with the error's text" "$(grep -c '^原因: cannot load WebView2Loader.dll: 0x' <<<"$box")" 1
expect "and what to do" "$(grep -c 'WebView2Loader.dll 必须与 vostrelan.exe 在同一个文件夹中' <<<"$box")" 1
expect "the Error line names the loader" "${error%%: 0x*}" "Error: cannot load WebView2Loader.dll"
expect "and status 1" "$status" 1

# The window against the stand-in runtime, which never answers: everything up to the web view.
window_scenario() {  # window_scenario DPI SIZE SMALLEST [unpainted]
  echo "== a recent runtime: the window at $1 DPI"
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  start WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$fake120" VOSTRELAN_FAKE_RUNTIME=pending \
    VOSTRELAN_FAKE_RUNTIME_LOG="$(winpath "$work/runtime.log")"
  # Once the window shows: the screen, with the window's background colour at its centre.
  probe absent "$title" 120 >/dev/null
  colour=$(/usr/bin/import -window root "$work/screen.png" &&
           /usr/bin/convert "$work/screen.png" -format '%[pixel:p{960,600}]' info: || echo none)
  if [ "$1" = 96 ]; then
    # A second start brings the first window forward and ends at once, quietly.
    second=$( { env WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$fake120" "$wine" "$program" </dev/null >/dev/null; } 2>&1; echo "status $?")
    expect "a second start ends quietly with status 0" "$second" "status 0"
  fi
  probe window "$title" 120 >"$work/window"
  finish
  window=$(cat "$work/window")
  expect "the window has its class" "$(grep '^class:' <<<"$window")" "class: VostrelanWindow"
  expect "$2 at $1 DPI" "$(grep '^size:' <<<"$window")" "size: $2"
  expect "centred" "$(grep '^off-centre:' <<<"$window")" "off-centre: 0,0"
  expect "not maximized" "$(grep '^maximized:' <<<"$window")" "maximized: no"
  expect "no smaller than $3" "$(grep '^smallest:' <<<"$window")" "smallest: $3"
  [ "${4:-}" = unpainted ] || expect "painted #f0f2f5" "$colour" "srgb(240,242,245)"
  expect "WebView2 works in the local application data" \
    "$(tr -d '\r' <"$work/runtime.log" | sed 's/.*\\AppData\\/AppData\\/')" 'AppData\Local\Vostrelan\WebView2'
  expect "closing ends the run quietly" "$error" ""
  expect "with status 0" "$status" 0
  mkdir -p "$build/shell-test-artifacts" && cp "$work/screen.png" "$build/shell-test-artifacts/window-$1dpi.png"
}
window_scenario 96 1100x720 900x600
window_scenario 144 1650x1080 1350x900
# 2200 by 1440 would not fit the 1920 by 1200 screen: as large as its work area, above the minimum.
# (A window the size of the whole screen stays unpainted under Wine in this Xvfb, which has no
# window manager: the colour is checked at the other sizes.)
window_scenario 192 1920x1200 1800x1200 unpainted
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1

echo "== a recent runtime that fails to start"
start WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$fake120" VOSTRELAN_FAKE_RUNTIME=80070005
box=$(probe box "$startFailed" ok 120)
finish
expect "the Error line carries the code" "${error%%: Access*}" "Error: cannot start WebView2: 0x80070005"
expect "a box says why" "$(grep -c '^原因: cannot start WebView2: 0x80070005' <<<"$box")" 1
expect "and what to do" "$(grep -c '数据文件夹' <<<"$box")" 1
expect "and status 1" "$status" 1

echo "== the pickers, asked from a worker and answered as a user would"
mkdir -p "$work/picks/照片" && echo 第一季度 >"$work/picks/季度报告.txt"
for kind in file folder dest; do
  case $kind in
    file) dialog='选择要备份的文件' path=$(winpath "$work/picks/季度报告.txt") ;;
    folder) dialog='选择要备份的文件夹' path=$(winpath "$work/picks/照片") ;;
    dest) dialog='选择备份保存位置' path=$(winpath "$work/picks") ;;
  esac
  "$wine" "$build/picker_check.exe" "$kind" </dev/null >"$work/pick" 2>/dev/null &
  picking=$!
  probe type "$dialog" "$path" 60 >/dev/null
  wait "$picking"
  expect "the $kind picker returns the typed path" "$(tr -d '\r' <"$work/pick")" "chosen: $path"
done
"$wine" "$build/picker_check.exe" file </dev/null >"$work/pick" 2>/dev/null &
picking=$!
probe box '选择要备份的文件' cancel 60 >/dev/null
wait "$picking"
expect "a cancelled picker returns nothing" "$(tr -d '\r' <"$work/pick")" "chosen: "

echo "== the icon as Windows loads it"
icons=$(probe icon "$(winpath "$build/vostrelan.exe")")
expect "six sizes in 32-bit colour" "$(tr '\n' ' ' <<<"$icons")" \
  "icon: 256: 256x256x32 icon: 128: 128x128x32 icon: 64: 64x64x32 icon: 32: 32x32x32 icon: 24: 24x24x32 icon: 16: 16x16x32 "

echo "windows-shell: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

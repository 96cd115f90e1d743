"""The command line as a process, with no display: exit statuses, the one line on standard
output, the progress on standard error, and the archive read back.

Usage: command_line_test.py PROGRAM FIXTURES [unittest arguments...]
(FIXTURES: the build tree's unpacked browser fixtures, tests/fixtures/browsers there)."""

import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

PROGRAM = FIXTURES = None
ARCHIVE = re.compile(r"Vostrelan_\d{4}-\d\d-\d\d_\d{4}( \(\d+\))?\.zip")
BROWSERS = ["Chrome", "Edge", "Firefox", "360安全浏览器", "360安全浏览器(旧)", "搜狗浏览器", "QQ浏览器"]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


class Machine:
    """A Linux home folder with Chrome's two profiles, a Firefox profile and XDG user
    directories, and beside it a Windows-style profile for the runs that name one."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vostrelan-cli-")
        self.home = os.path.join(self.root, "home")
        shutil.copytree(os.path.join(FIXTURES, "chromium-profiles"),
                        os.path.join(self.home, ".config", "google-chrome"))
        firefox = os.path.join(self.home, ".mozilla", "firefox", "t.default-release")
        os.makedirs(firefox)
        shutil.copy(os.path.join(FIXTURES, "firefox-imported-20", "places.sqlite"), firefox)
        write(os.path.join(self.home, ".config", "user-dirs.dirs"),
              'XDG_DOCUMENTS_DIR="$HOME/文档"\nXDG_MUSIC_DIR="$HOME/音乐"\n')
        write(os.path.join(self.home, "文档", "报告.txt"), "r" * 1000)
        write(os.path.join(self.home, "文档", "子目录", "b.txt"), "b" * 24)
        write(os.path.join(self.home, "Pictures", "p.bin"), b"p" * 2048)
        self.windows = os.path.join(self.root, "windows")
        os.makedirs(os.path.join(self.windows, "profile", "Desktop"))
        shutil.copytree(os.path.join(FIXTURES, "chromium-imported-20"),
                        os.path.join(self.windows, "local", "Google", "Chrome", "User Data", "Default"))
        write(os.path.join(self.root, "extra", "plan.txt"), "plan")
        self.dest = os.path.join(self.root, "备份")
        os.makedirs(os.path.join(self.root, "tmp"))

    def env(self, windows=False):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "USERPROFILE", "LOCALAPPDATA", "APPDATA",
                            "XDG_CONFIG_HOME")}
        env.update(HOME=self.home, TMPDIR=os.path.join(self.root, "tmp"))
        if windows:
            env.update(USERPROFILE=os.path.join(self.windows, "profile"),
                       LOCALAPPDATA=os.path.join(self.windows, "local"),
                       APPDATA=os.path.join(self.windows, "roaming"))
        return env

    def run(self, *args, windows=False, **kw):
        return subprocess.run([PROGRAM, *args], env=self.env(windows), capture_output=True,
                              text=True, timeout=300, cwd=self.root, **kw)

    def archives(self):
        return sorted(os.listdir(self.dest)) if os.path.isdir(self.dest) else []

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def read_back(test, path):
    """The archive's entries as {name: bytes}, checked by unzip and by Python's reader."""
    tested = subprocess.run(["unzip", "-tq", path], capture_output=True, text=True)
    test.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
    with zipfile.ZipFile(path) as z:
        test.assertIsNone(z.testzip())
        return {i.filename: z.read(i) for i in z.infolist()}


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine()

    def tearDown(self):
        self.m.remove()

    def test_help_and_version_on_standard_output(self):
        for args in (["--help"], ["-h"], ["backup", "--to", "x", "--help"]):
            done = self.m.run(*args)
            self.assertEqual((done.returncode, done.stderr), (0, ""), args)
            self.assertTrue(done.stdout.startswith("用法:\n  vostrelan backup --to 目录"), done.stdout)
            self.assertIn("退出状态", done.stdout)
        done = self.m.run("--version")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertRegex(done.stdout, r"\Avostrelan \d+\.\d+\.\d+\n\Z")

    def test_usage_errors_print_the_usage_with_status_2(self):
        cases = [
            (["backup"], "backup 需要 --to 目录"),
            (["backup", "--to", self.m.dest, "--browsers", "Safari"], '--browsers: 未知名称 "Safari"'),
            (["backup", "--to", self.m.dest, "--folders", "Home"], '--folders: 未知名称 "Home"'),
            (["backup", "--to", self.m.dest, "--fast"], "未知选项 --fast"),
            (["list", "--xml"], "未知选项 --xml"),
            (["backup", "--to", self.m.dest, "--keep", "0"], "--keep 需要 1 到 1000 之间的整数: 0"),
            (["backup", "--to", self.m.dest, "--keep=2x"], "--keep 需要 1 到 1000 之间的整数: 2x"),
            (["--version", "now"], "多余的参数 now"),
        ]
        for args, message in cases:
            done = self.m.run(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertEqual(done.stdout, "", args)
            self.assertTrue(done.stderr.startswith(f"vostrelan: {message}\n用法:\n"), done.stderr)
        self.assertEqual(self.m.archives(), [])

    def test_unknown_first_words_are_usage_errors_with_or_without_a_display(self):
        words = [["bakcup", "--to", self.m.dest], ["help"], ["-V"], ["List"], [""],
                 ["--display=:1", "list"], ["--automation", "list"]]
        displays = [None]
        xvfb = None
        if shutil.which("Xvfb"):
            read, write_end = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"],
                                    pass_fds=[write_end], stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read) as f:
                displays.append(":" + f.readline().strip())
        try:
            for display in displays:
                for args in words:
                    extra = {"DISPLAY": display} if display else {}
                    env = {**self.m.env(), **extra}
                    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                                          timeout=60, cwd=self.m.root)
                    self.assertEqual(done.returncode, 2, (display, args, done.stderr))
                    self.assertEqual(done.stdout, "", args)
                    self.assertIn("\n用法:\n", done.stderr, args)
        finally:
            if xvfb:
                xvfb.terminate()
                xvfb.wait()
        self.assertEqual(self.m.archives(), [])

    def test_list_json_holds_the_records(self):
        done = self.m.run("list", "--json", windows=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout.count("\n"), 1)
        listed = json.loads(done.stdout)
        self.assertEqual(list(listed), ["browsers", "commonDirs", "drives"])
        chrome = os.path.join(self.m.windows, "local", "Google", "Chrome", "User Data", "Default",
                              "Bookmarks")
        self.assertEqual(listed["browsers"][0], {"name": "Chrome", "bookmarkPath": chrome, "found": True,
                                                 "bookmarkCount": 20, "selected": True})
        self.assertEqual([b["name"] for b in listed["browsers"]], BROWSERS)
        self.assertEqual([b["found"] for b in listed["browsers"]], [True] + [False] * 6)
        self.assertEqual(listed["commonDirs"], [{
            "path": os.path.join(self.m.windows, "profile", "Desktop"), "type": "common",
            "name": "桌面", "size": "未知", "selected": False}])
        self.assertEqual(listed["drives"], [], "POSIX has no drive letters")

    def test_list_shows_the_stores_of_the_home_folder(self):
        done = self.m.run("list")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        rows = {line.split()[0]: line.split() for line in lines if line.startswith("  ")}
        home = self.m.home
        self.assertEqual(rows["Chrome"][1:],
                         ["5", "个书签", f"{home}/.config/google-chrome/Default/Bookmarks"])
        self.assertEqual(rows["Firefox"][1:], ["20", "个书签", f"{home}/.mozilla/firefox"])
        self.assertEqual(rows["Edge"][1:], ["未检测到", f"{home}/.config/microsoft-edge/Default/Bookmarks"])
        self.assertEqual(rows["QQ浏览器"][1:], ["未检测到", "-"])
        self.assertEqual(rows["文档"][1:], ["1.0", "KB", f"{home}/文档"])
        self.assertEqual(rows["图片"][1:], ["2.0", "KB", f"{home}/Pictures"])
        self.assertEqual([l for l in lines if not l.startswith("  ")], ["浏览器:", "常用文件夹:", "驱动器:"])
        self.assertEqual(lines[-1], "  (无)")

    def test_backup_prints_the_archive_and_a_line_per_item(self):
        extra = os.path.join(self.m.root, "extra")
        done = self.m.run("backup", "--to", self.m.dest, "--folders", "文档,pictures", "--add", extra)
        self.assertEqual(done.returncode, 0, done.stderr)
        [archive] = self.m.archives()
        self.assertRegex(archive, ARCHIVE)
        self.assertEqual(done.stdout, os.path.join(self.m.dest, archive) + "\n")
        items = ["Chrome 书签", "Firefox 书签", "文档", "图片", "extra"]
        lines = done.stderr.splitlines()
        # One line per item, then the check of the written archive.
        self.assertEqual([re.sub(r"^ *\d+% ", "", l) for l in lines],
                         [f"[{i + 1}/5] {name}" for i, name in enumerate(items)] + ["校验中..."],
                         done.stderr)

        entries = read_back(self, os.path.join(self.m.dest, archive))
        self.assertEqual(sorted(entries), sorted([
            "Chrome 书签/Chrome_bookmarks.html", "Firefox 书签/Firefox_bookmarks.html",
            "文档/报告.txt", "文档/子目录/", "文档/子目录/b.txt", "图片/p.bin", "extra/plan.txt"]))
        chrome = entries["Chrome 书签/Chrome_bookmarks.html"].decode()
        self.assertIn("\t<DT><H3>工作</H3>\n\t<DL><p>\n\t\t<DT><H3>书签栏</H3>", chrome)
        self.assertEqual(chrome.count("<DT><A "), 5)
        self.assertEqual(entries["Firefox 书签/Firefox_bookmarks.html"].decode().count("<DT><A "), 20)
        self.assertEqual(entries["文档/报告.txt"], b"r" * 1000)

        # A relative destination is taken from the working folder; the output names it in full.
        quiet = self.m.run("backup", "--to", "相对", "--browsers", "firefox", "--quiet")
        self.assertEqual((quiet.returncode, quiet.stderr), (0, ""))
        self.assertRegex(quiet.stdout, "\\A" + re.escape(os.path.join(self.m.root, "相对", "")) +
                         ARCHIVE.pattern + "\n\\Z")

    def test_keep_removes_only_the_oldest_of_its_own_archives(self):
        write(os.path.join(self.m.dest, "Vostrelan_2001-01-01_0000.zip"), "named alike, no manifest")
        write(os.path.join(self.m.dest, "notes.txt"), "mine")
        made = []
        for run in range(4):
            done = self.m.run("backup", "--to", self.m.dest, "--browsers", "none", "--add",
                              os.path.join(self.m.root, "extra"), "--keep", "2", "--quiet")
            self.assertEqual(done.returncode, 0, done.stderr)
            made.append(os.path.basename(done.stdout.strip()))
            if run >= 2:
                self.assertEqual(done.stderr, f"已删除旧备份: {made[run - 2]}\n")
            else:
                self.assertEqual(done.stderr, "")
        self.assertEqual(self.m.archives(), sorted(["Vostrelan_2001-01-01_0000.zip", "notes.txt", *made[2:]]))

        # An old archive that cannot be removed is named with the system's reason; the run stands.
        held = os.path.join(self.m.dest, made[2])
        if subprocess.run(["chattr", "+i", held], capture_output=True).returncode != 0:
            self.skipTest("no immutable attribute here to keep an archive from its removal")
        try:
            done = self.m.run("backup", "--to", self.m.dest, "--browsers", "none", "--add",
                              os.path.join(self.m.root, "extra"), "--keep", "1", "--quiet")
        finally:
            subprocess.run(["chattr", "-i", held])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, "\\A已删除旧备份: " + re.escape(made[3]) + "\n无法删除旧备份: " +
                         re.escape(held) + ": .+\n\\Z")

    def test_what_is_left_out_is_listed_with_status_3(self):
        folder = os.path.join(self.m.root, "extra")
        os.symlink("/etc", os.path.join(folder, "link"))
        missing = os.path.join(self.m.root, "gone.txt")
        done = self.m.run("backup", "--to", self.m.dest, "--browsers", "Chrome,QQ浏览器",
                          "--folders", "音乐,文档", "--add", missing, "--add", folder, "--quiet")
        self.assertEqual(done.returncode, 3, done.stderr)
        [archive] = self.m.archives()
        self.assertEqual(done.stdout, os.path.join(self.m.dest, archive) + "\n")
        self.assertEqual(done.stderr.splitlines(), [
            "未备份: QQ浏览器: 未检测到",
            f"未备份: {self.m.home}/音乐: 路径不存在",
            f"未备份: {missing}: 路径不存在",
            f"未备份: {folder}/link: 链接，未跟随",
        ])
        self.assertIn("extra/plan.txt", read_back(self, os.path.join(self.m.dest, archive)))

    def test_a_failed_run_prints_its_error_with_status_1(self):
        write(os.path.join(self.m.root, "file"), "x")
        cases = [
            (["--to", os.path.join(self.m.root, "file", "below")], "错误: 无法创建目录: "),
            (["--to", self.m.dest, "--browsers", "none"], "错误: 请至少选择一个备份项\n"),
            (["--to", self.m.dest, "--browsers", "Edge"], "未备份: Edge: 未检测到\n错误: 请至少选择一个备份项\n"),
        ]
        for args, message in cases:
            done = self.m.run("backup", *args)
            self.assertEqual((done.returncode, done.stdout), (1, ""), args)
            self.assertTrue(done.stderr.startswith(message), done.stderr)
            self.assertEqual(done.stderr.count("错误: "), 1)
        self.assertEqual(self.m.archives(), [])

    def test_a_terminal_sees_one_line_rewritten(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen([PROGRAM, "backup", "--to", self.m.dest, "--folders", "all"],
                                env=self.m.env(), cwd=self.m.root, stdout=subprocess.PIPE,
                                stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        out = proc.stdout.read().decode()
        proc.stdout.close()
        self.assertEqual(proc.wait(60), 0)
        [archive] = self.m.archives()
        self.assertEqual(out, os.path.join(self.m.dest, archive) + "\n")
        text = shown.decode()
        # Each redraw starts at the line's beginning; only the end moves to a new line.
        self.assertTrue(text.startswith("\r") and text.endswith("\r\n"), repr(text))
        self.assertEqual(text.count("\n"), 1, repr(text))
        self.assertRegex(text, r"\r +\d+% \[1/4\] Chrome 书签")
        self.assertRegex(text, r"\r +\d+% \[4/4\] 图片")

    def test_an_interrupt_stops_the_run_and_removes_its_archive(self):
        big = os.path.join(self.m.root, "big.bin")
        with open(big, "wb") as f:
            f.truncate(3 << 30)  # sparse: no disk space, but the run reads and packs it all
        proc = subprocess.Popen([PROGRAM, "backup", "--to", self.m.dest, "--browsers", "none",
                                 "--add", big], env=self.m.env(), cwd=self.m.root,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = proc.stderr.readline().decode()
        self.assertRegex(first, r"\[1/1\] big\.bin\n")
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        rest = proc.stderr.read().decode()
        out = proc.stdout.read()
        proc.stderr.close()
        proc.stdout.close()
        self.assertEqual(proc.wait(60), 1)
        self.assertEqual(out, b"")
        self.assertEqual(rest, "错误: 备份已取消\n")
        self.assertEqual(self.m.archives(), [], "the unfinished archive is removed")

    def start_big_run(self):
        big = os.path.join(self.m.root, "big.bin")
        with open(big, "wb") as f:
            f.truncate(3 << 30)  # sparse: no disk space, but the run reads and packs it all
        proc = subprocess.Popen([PROGRAM, "backup", "--to", self.m.dest, "--browsers", "none",
                                 "--add", big], env=self.m.env(), cwd=self.m.root,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertRegex(proc.stderr.readline().decode(), r"\[1/1\] big\.bin\n")
        time.sleep(0.2)
        return proc

    def finish(self, proc):
        rest = proc.stderr.read().decode()
        proc.stderr.close()
        proc.stdout.close()
        return proc.wait(60), rest

    def test_a_double_interrupt_still_waits_for_the_cleanup_and_a_third_ends_at_once(self):
        # A third press may come after the cleanup has ended the run: either way nothing stays.
        for presses, statuses in ((2, {1}), (3, {1, 128 + signal.SIGINT})):
            proc = self.start_big_run()
            for _ in range(presses):
                proc.send_signal(signal.SIGINT)
                time.sleep(0.02)
            code, rest = self.finish(proc)
            self.assertIn(code, statuses, presses)
            if code == 1:
                self.assertTrue(rest.endswith("错误: 备份已取消\n"), rest)
            self.assertEqual(self.m.archives(), [], "nothing unfinished is left")
            self.assertEqual(os.listdir(os.path.join(self.m.root, "tmp")), [])

    def test_a_signal_at_any_moment_leaves_nothing_behind(self):
        # From the program's first instant on: the snapshot of Firefox's store that both commands
        # read, the export, the archive being written or checked.
        commands = [["list"], ["backup", "--to", self.m.dest, "--folders", "all", "--quiet"]]
        tmp = os.path.join(self.m.root, "tmp")
        for command in commands:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                for delay in (0, 0.005, 0.02, 0.05, 0.1, 0.2):
                    proc = subprocess.Popen([PROGRAM, *command], env=self.m.env(), cwd=self.m.root,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(delay)
                    proc.send_signal(sig)
                    code = proc.wait(60)
                    what = (command[0], sig, delay, code)
                    self.assertEqual(os.listdir(tmp), [], what)
                    left = [n for n in self.m.archives() if not ARCHIVE.fullmatch(n)]
                    self.assertEqual(left, [], what)
                    if code == 0 and command[0] == "backup":
                        for name in self.m.archives():
                            read_back(self, os.path.join(self.m.dest, name))


if __name__ == "__main__":
    PROGRAM, FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])

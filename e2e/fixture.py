"""The profile that a test points the program at, and the helpers that drive it."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER_FIXTURES = os.path.normpath(os.path.join(HERE, "..", "tests", "fixtures", "browsers"))
ARTIFACTS = os.path.join(HERE, "artifacts")

BROWSER_ORDER = ["Chrome", "Edge", "Firefox", "360安全浏览器", "360安全浏览器(旧)", "搜狗浏览器",
                 "QQ浏览器"]


def copy_fixture(relative, folder):
    """Copies a browser fixture into `folder` as the browser wrote it: a file kept gzipped in
    the repository (Firefox's mostly empty databases) is unpacked on the way."""
    source = os.path.join(BROWSER_FIXTURES, relative)
    target = os.path.join(folder, os.path.basename(relative))
    if os.path.exists(source):
        shutil.copyfile(source, target)
    else:
        with gzip.open(source + ".gz", "rb") as packed, open(target, "wb") as out:
            shutil.copyfileobj(packed, out)
    return target


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


class Profile:
    """A user's profile: common folders, a Chrome and a Firefox bookmark store, and
    folders outside the profile to add and to back up into."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vostrelan-e2e-")
        self.home = os.path.join(self.root, "home")
        self.local = os.path.join(self.root, "local")
        self.roaming = os.path.join(self.root, "roaming")
        self.extra = os.path.join(self.root, "extra")
        self.dest = os.path.join(self.root, "dest")

        write(os.path.join(self.home, "Desktop", "note.txt"), b"n" * 100)          # 100 B
        write(os.path.join(self.home, "Documents", "report.txt"), b"r" * 1000)
        write(os.path.join(self.home, "Documents", "子目录", "报告.txt"), b"d" * 536)  # 1.5 KB
        os.makedirs(os.path.join(self.home, "Downloads"))                        # 未知
        write(os.path.join(self.home, "Pictures", "photo.bin"), b"p" * 3145728)  # 3.0 MB

        chrome = os.path.join(self.local, "Google", "Chrome", "User Data", "Default")
        os.makedirs(chrome)
        copy_fixture("chromium-imported-20/Bookmarks", chrome)
        firefox = os.path.join(self.roaming, "Mozilla", "Firefox", "Profiles", "e2e.default")
        os.makedirs(firefox)
        copy_fixture("firefox-imported-20/places.sqlite", firefox)

        write(os.path.join(self.extra, "a.txt"), b"a" * 2048)
        write(os.path.join(self.extra, "inner", "b.txt"), b"b" * 1024)           # 3.0 KB in all
        write(os.path.join(self.root, "single.txt"), b"s" * 10)
        os.makedirs(self.dest)

        # The file choosers would open on the recently used files once there are
        # some, where a typed location is not taken; without them they open on a folder.
        user = os.path.join(self.root, "user-home")
        write(os.path.join(user, ".config", "gtk-3.0", "settings.ini"),
              "[Settings]\ngtk-recent-files-enabled=false\n")
        os.makedirs(os.path.join(user, ".cache"))
        os.makedirs(os.path.join(user, ".local", "share"))
        self.user = user

    def env(self):
        env = dict(os.environ)
        env.update(USERPROFILE=self.home, LOCALAPPDATA=self.local, APPDATA=self.roaming,
                   GSETTINGS_BACKEND="memory", HOME=self.user,
                   XDG_CONFIG_HOME=os.path.join(self.user, ".config"),
                   XDG_DATA_HOME=os.path.join(self.user, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.user, ".cache"))
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class LinuxHomeProfile(Profile):
    """A new Linux user: none of the Windows variables, and the stores where a Linux desktop
    keeps them, below the home folder: Chrome's two profiles, a Firefox profile, localised
    XDG user directories and one folder found by its usual name."""

    def __init__(self):
        super().__init__()
        shutil.copytree(os.path.join(BROWSER_FIXTURES, "chromium-profiles"),
                        os.path.join(self.user, ".config", "google-chrome"))
        firefox = os.path.join(self.user, ".mozilla", "firefox", "e2e.default-release")
        os.makedirs(firefox)
        copy_fixture("firefox-imported-20/places.sqlite", firefox)
        write(os.path.join(self.user, ".config", "user-dirs.dirs"),
              '# xdg-user-dirs\nXDG_DESKTOP_DIR="$HOME/桌面"\nXDG_DOCUMENTS_DIR="$HOME/文档"\n'
              'XDG_PUBLICSHARE_DIR="$HOME/公共"\n')
        write(os.path.join(self.user, "桌面", "note.txt"), b"n" * 100)       # 100 B
        write(os.path.join(self.user, "文档", "report.txt"), b"r" * 2048)   # 2.0 KB
        write(os.path.join(self.user, "Music", "song.bin"), b"m" * 1024)    # 1.0 KB

    def env(self):
        env = super().env()
        for name in ("USERPROFILE", "LOCALAPPDATA", "APPDATA"):
            del env[name]
        return env


def xdotool(*args, timeout=30):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout,
                         check=True)
    return out.stdout.strip()


def _search(title, pid):
    owner = ["--all", "--pid", str(pid)] if pid else []
    found = subprocess.run(["xdotool", "search", "--onlyvisible", *owner, "--name",
                            "^" + re.escape(title) + "$"], capture_output=True, text=True)
    return found.stdout.split()


def find_window(title, pid=None, timeout=30):
    """The id of the visible window whose title is exactly `title` (of process `pid`)."""
    deadline = time.monotonic() + timeout
    while True:
        ids = _search(title, pid)
        if ids:
            return ids[-1]
        if time.monotonic() > deadline:
            raise AssertionError(f"no window titled {title!r}")
        time.sleep(0.1)


def answer_dialog(title, path, pid=None):
    """Types `path` into the file chooser titled `title` and confirms it; None cancels."""
    wid = find_window(title, pid)
    time.sleep(0.3)  # the chooser takes keys once its widgets are realised
    xdotool("windowfocus", "--sync", wid)
    if path is None:
        xdotool("key", "--window", wid, "Escape")
    else:
        # The location entry first: a leading "/" would open it but lose the next keys.
        xdotool("key", "ctrl+l")
        time.sleep(0.3)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "15", path)
        # An inline completion may still be selected after the typed text.
        xdotool("key", "Delete", "Return")
    deadline = time.monotonic() + 15
    while wid in _search(title, pid):
        if time.monotonic() > deadline:
            shot = os.path.join(ARTIFACTS, "dialog-not-closed.png")
            subprocess.run(["import", "-window", "root", shot], check=False)
            raise AssertionError(f"the dialog {title!r} did not close (screen: {shot})")
        time.sleep(0.1)


class ProgramTestCase:
    """Mixin for unittest.TestCase: one program, driven through WebKitWebDriver, with a
    fresh profile, for the whole class."""

    driver = None
    profile = None
    profile_class = Profile

    @classmethod
    def setUpClass(cls):
        from webdriver import Driver, default_binary
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.profile = cls.profile_class()
        cls.driver = Driver(default_binary(), cls.profile.env(),
                            os.path.join(ARTIFACTS, cls.__name__ + ".log"))
        # The page has started once its first list (the browsers) is on show.
        cls.driver.wait_for("return document.querySelectorAll('.browser-name').length === 7",
                            what="the browser list")

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.close()
        if cls.profile:
            cls.profile.remove()

    def answer_dialog(self, title, path):
        answer_dialog(title, path, self.driver.program_pid)

    def keep_program_to_one_processor(self):
        """Pins every thread of the program to one processor, as the threads it starts later
        are: a run then takes its workers from one processor, and a few hundred MB take
        seconds to watch however many processors the machine has."""
        pid = self.driver.program_pid
        one = {min(os.sched_getaffinity(0))}
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                os.sched_setaffinity(int(tid), one)
            except ProcessLookupError:
                pass  # a thread that ended meanwhile

    def find_window(self, title):
        return find_window(title, self.driver.program_pid)

    def click(self, script, *args):
        """Clicks the element that `script` returns, as a user would."""
        from webdriver import ELEMENT_KEY
        element = self.driver.execute(script, *args)
        self.assertIsNotNone(element, script)
        self.driver.cmd("POST", f"/element/{element[ELEMENT_KEY]}/click", {})

    def call(self, method, *args, timeout=120):
        """Calls window.backend.App[method] and returns ["ok", value] or ["rejected", kind, value]."""
        return self.driver.execute_async(
            """const [method, args, done] = arguments;
               window.backend.App[method](...args).then(
                 (v) => done(['ok', v === undefined ? 'undefined' : v]),
                 (e) => done(['rejected', typeof e, e instanceof Error ? String(e) : e]));""",
            method, list(args), timeout=timeout)

    def start_calls(self, *calls):
        """Starts calls without waiting; their answers collect in window.__answers in the
        order in which they arrive."""
        self.driver.execute(
            """window.__answers = window.__answers || [];
               for (const [method, args] of arguments[0]) {
                 window.backend.App[method](...args).then(
                   (v) => window.__answers.push([method, 'ok', v]),
                   (e) => window.__answers.push([method, 'rejected', e]));
               }""", [[m, list(a)] for m, *a in calls])

    def answers(self, count, timeout=60):
        return self.driver.wait_for(
            "const a = window.__answers || []; return a.length >= arguments[0] && a",
            count, timeout=timeout, what=f"{count} answers")

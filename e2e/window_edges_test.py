"""The window at its edges: a home folder whose path is not UTF-8, and termination or
hang-up in the middle of a run."""

import os
import signal
import time
import unittest
import zipfile

from fixture import ARTIFACTS, Profile, write
from page_flow_test import PANES, ROWS
from webdriver import ELEMENT_KEY, Driver, _exited, default_binary


class OddHomeProfile(Profile):
    """A profile whose home folder's name holds a byte that is not UTF-8 (0xFF)."""

    def __init__(self):
        super().__init__()
        self.home = os.path.join(self.root, "家\udcff")
        write(os.path.join(self.home, "Documents", "报告.txt"), b"q" * 100)
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.tmp)

    def env(self):
        env = super().env()
        env["TMPDIR"] = self.tmp
        return env


class WindowCase(unittest.TestCase):
    def start(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.profile = OddHomeProfile()
        self.addCleanup(self.profile.remove)
        self.driver = Driver(default_binary(), self.profile.env(), os.path.join(ARTIFACTS, name + ".log"))
        self.addCleanup(self.driver.close)
        self.driver.wait_for("return document.querySelectorAll('.browser-name').length === 7",
                             what="the browser list")

    def call(self, method, *args, timeout=120):
        return self.driver.execute_async(
            """const [method, args, done] = arguments;
               window.backend.App[method](...args).then((v) => done(['ok', v]), (e) => done(['rejected', e]));""",
            method, list(args), timeout=timeout)


class OddHomeTest(WindowCase):
    def test_a_common_folder_below_it_is_ticked_and_backed_up(self):
        self.start("OddHomeTest")
        self.driver.wait_for("return document.querySelectorAll('.tab-content')[1]"
                             ".querySelectorAll('.item-row').length > 0", what="the common folders")
        rows = self.driver.execute(ROWS, PANES["folders"])
        self.assertIn(["文档", "100 B", False, False], rows)
        tab = self.driver.execute("return [...document.querySelectorAll('.tab')].find((b) =>"
                                  " b.textContent.trim() === '📂 文件夹')")
        self.driver.cmd("POST", "/element/{}/click".format(tab[ELEMENT_KEY]), {})
        box = self.driver.execute("return [...document.querySelectorAll('.tab-content')[1]"
                                  ".querySelectorAll('.item-row')].find((r) =>"
                                  " r.querySelector('.folder-name').textContent.trim() === '文档')"
                                  ".querySelector('input[type=checkbox]');")
        self.driver.cmd("POST", "/element/{}/click".format(box[ELEMENT_KEY]), {})
        self.driver.wait_for("return document.querySelector('.summary-bar').textContent.includes('100 B')",
                             what="the ticked folder in the summary")
        state, record = self.call("StartBackup", self.profile.dest)
        self.assertEqual(state, "ok")
        self.assertEqual(record["error"], "")
        archives = [n for n in os.listdir(self.profile.dest) if n.endswith(".zip")]
        self.assertEqual(len(archives), 1)
        with zipfile.ZipFile(os.path.join(self.profile.dest, archives[0])) as archive:
            self.assertIn("文档/报告.txt", archive.namelist())
            self.assertEqual(archive.read("文档/报告.txt"), b"q" * 100)
        # The page holds the path with the odd byte as a code point of its own, shown marked.
        path = self.driver.execute("return window.backend.App.GetCommonDirs().then((d) =>"
                                   " d.find((x) => x.name === '文档').path)")
        self.assertEqual(path, os.path.join(self.profile.home, "Documents").replace("\udcff", "\U0010ffff"))


class SignalTest(WindowCase):
    """Termination or hang-up mid-run closes the window as a user would: the run is cancelled
    and leaves nothing in the destination or the temporary folder."""

    def big_folder(self):
        big = os.path.join(self.profile.root, "big")
        os.makedirs(big)
        for i in range(4):
            with open(os.path.join(big, f"part{i}.bin"), "wb") as f:
                for _ in range(50):
                    f.write(os.urandom(1 << 20))
        return big

    def run_then(self, sig):
        self.start(f"SignalTest-{sig.name}")
        self.assertEqual(self.call("AddCustomPath", self.big_folder())[0], "ok")
        self.driver.execute("window.backend.App.StartBackup(arguments[0]);", self.profile.dest)
        deadline = time.monotonic() + 60
        while not any(n.endswith(".part") for n in os.listdir(self.profile.dest)):
            self.assertLess(time.monotonic(), deadline, "no archive under way")
            time.sleep(0.05)
        pid = self.driver.program_pid
        os.kill(pid, sig)
        self.assertTrue(_exited(pid, 60), "the program ends")
        self.assertEqual(os.listdir(self.profile.dest), [])
        self.assertEqual(os.listdir(self.profile.tmp), [])

    def test_termination(self):
        self.run_then(signal.SIGTERM)

    def test_hang_up(self):
        self.run_then(signal.SIGHUP)


if __name__ == "__main__":
    unittest.main()

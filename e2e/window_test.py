"""The window as a user starts it: title, size, limits, position, a rendered page."""

import os
import re
import subprocess
import time
import unittest

from fixture import ARTIFACTS, Profile, find_window
from webdriver import default_binary

TITLE = "Vostrelan - 浏览器书签备份工具"


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, check=True).stdout


def pixel(image, x, y):
    out = run("convert", image, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
              f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:")
    return tuple(int(v) for v in out.split(","))


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.profile = Profile()
        cls.log = open(os.path.join(ARTIFACTS, "WindowTest.log"), "wb")
        cls.proc = subprocess.Popen([default_binary()], env=cls.profile.env(),
                                    stdout=cls.log, stderr=subprocess.STDOUT)
        cls.wid = find_window(TITLE, cls.proc.pid)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        cls.log.close()
        cls.profile.remove()

    def test_title_size_limits_and_position(self):
        props = run("xprop", "-id", self.wid, "_NET_WM_NAME", "WM_NORMAL_HINTS")
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"', props)
        self.assertIn("program specified minimum size: 900 by 600", props)
        self.assertNotIn("maximum size", props)

        info = run("xwininfo", "-id", self.wid)
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        self.assertEqual((field("Width"), field("Height")), (1100, 720))
        screen = run("xwininfo", "-root")
        root_w = int(re.search(r"Width:\s+(\d+)", screen).group(1))
        root_h = int(re.search(r"Height:\s+(\d+)", screen).group(1))
        x, y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        self.assertLessEqual(abs(x - (root_w - 1100) // 2), 1, "centred across")
        self.assertLessEqual(abs(y - (root_h - 720) // 2), 1, "centred down")

    def rendered_shot(self, shot, timeout=60):
        """Captures the window until it shows the page: the header's gradient at its
        top left and the white left panel below it."""
        deadline = time.monotonic() + timeout
        while True:
            run("import", "-window", self.wid, shot)
            header, panel = pixel(shot, 20, 20), pixel(shot, 300, 600)
            if header[2] > 200 and header[0] < 160 and panel == (255, 255, 255):
                return
            if time.monotonic() > deadline:
                tree = run("xwininfo", "-root", "-tree")
                self.fail(f"no page on show: header {header}, panel {panel}\n{tree}")
            time.sleep(0.3)

    def test_page_renders_and_a_screenshot_is_kept(self):
        shot = os.path.join(ARTIFACTS, "window.png")
        self.rendered_shot(shot)
        # Once more a little later, so that the kept picture shows the lists too.
        time.sleep(1.5)
        self.rendered_shot(shot)

    def popups_after(self, *xdotool):
        """The windows that the X server shows after the mouse action, beside those before."""
        def mapped():
            out = run("xwininfo", "-root", "-children")
            return {line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")}
        before = mapped()
        subprocess.run(["xdotool", *xdotool], check=True)
        time.sleep(1)
        added = mapped() - before
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        time.sleep(0.3)
        return added

    def test_the_menu_offers_no_reload_back_or_forward(self):
        self.rendered_shot(os.path.join(ARTIFACTS, "window-menu.png"))
        # On the page's background the menu would hold only back, forward and reload: none shows.
        self.assertEqual(self.popups_after("mousemove", "--window", self.wid, "550", "400", "click", "3"), set())
        # Over selected text it holds Copy, and shows: the right-click did reach the page.
        subprocess.run(["xdotool", "mousemove", "--window", self.wid, "60", "40", "click", "--repeat", "3", "1"],
                       check=True)
        self.assertTrue(self.popups_after("click", "3"))


class NoDisplayTest(unittest.TestCase):
    def test_one_error_line_and_status_zero(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([default_binary()], env=env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")
        self.assertRegex(done.stderr, r"\AError: [^\n]+\n\Z")


if __name__ == "__main__":
    unittest.main()

"""Firefox's bookmarks through the command line's backup, read back from the archive: the same
folders in the same order holding the same links as Firefox's own export of the profile, every
profile in the export, a damaged one named, and the count beside the export.

Usage: firefox_export_test.py PROGRAM FIXTURES [unittest arguments...]
(FIXTURES: the build tree's unpacked browser fixtures, tests/fixtures/browsers there)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from html.parser import HTMLParser

PROGRAM = FIXTURES = None
EXPORT = "Firefox 书签/Firefox_bookmarks.html"
ROOTS = ["书签工具栏", "书签菜单", "其他书签", "移动设备书签"]


class _Netscape(HTMLParser):
    """A bookmark HTML document as a tree: each folder (name, attributes, children), each link
    (title, url), in document order."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root, self.stack, self.last_folder, self.open = None, [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "dl":
            if self.root is None:
                self.root = []
                self.stack.append(self.root)
            else:
                self.stack.append(self.last_folder[2])
        elif tag in ("a", "h3"):
            self.open = [tag, dict(attrs), ""]

    def handle_endtag(self, tag):
        if tag == "dl":
            self.stack.pop()
        elif self.open and tag == self.open[0]:
            kind, attrs, text = self.open
            self.open = None
            if kind == "a":
                self.stack[-1].append((text, attrs.get("href", "")))
            else:
                self.last_folder = (text, attrs, [])
                self.stack[-1].append(self.last_folder)

    def handle_data(self, data):
        if self.open:
            self.open[2] += data


def parse(text):
    parser = _Netscape()
    parser.feed(text)
    return parser.root


def plain(nodes, drop_queries=False):
    """(title, url) for links and (name, [children]) for folders; queries dropped if asked."""
    out = []
    for node in nodes:
        if len(node) == 3:
            out.append((node[0], plain(node[2], drop_queries)))
        elif not (drop_queries and node[1].lower().startswith("place:")):
            out.append(node)
    return out


def links(nodes):
    found = []
    for node in nodes:
        found.extend(links(node[1]) if isinstance(node[1], list) else [node])
    return found


def firefox_roots(path):
    """Firefox's own export as our root folders hold it: the menu's items stand at the top of
    its document, the toolbar and the other bookmarks are folders marked by attributes."""
    with open(path, encoding="utf-8") as f:
        top = parse(f.read())
    marked = {"PERSONAL_TOOLBAR_FOLDER": "书签工具栏", "UNFILED_BOOKMARKS_FOLDER": "其他书签"}
    roots = {"书签菜单": []}
    for node in top:
        kind = next((marked[a.upper()] for a in (node[1] if len(node) == 3 else {}) if a.upper() in marked),
                    None)
        if kind:
            roots[kind] = plain(node[2], drop_queries=True)
        else:
            roots["书签菜单"].extend(plain([node], drop_queries=True))
    return roots


class Home:
    """A Linux home whose Firefox profiles come from the fixtures."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vostrelan-firefox-")
        self.home = os.path.join(self.root, "home")
        self.firefox = os.path.join(self.home, ".mozilla", "firefox")
        self.dest = os.path.join(self.root, "dest")
        os.makedirs(os.path.join(self.root, "tmp"))

    def profile(self, folder, fixture=None, data=None):
        path = os.path.join(self.firefox, folder)
        os.makedirs(path)
        if fixture:
            for name in os.listdir(os.path.join(FIXTURES, fixture)):
                if "sqlite" in name:
                    shutil.copy(os.path.join(FIXTURES, fixture, name), path)
        else:
            with open(os.path.join(path, "places.sqlite"), "wb") as f:
                f.write(data)

    def run(self, *args):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "USERPROFILE", "LOCALAPPDATA", "APPDATA",
                            "XDG_CONFIG_HOME")}
        env.update(HOME=self.home, TMPDIR=os.path.join(self.root, "tmp"))
        return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=300)

    def backup(self, status=0):
        """The export the backup wrote, and what the run printed on standard error."""
        done = self.run("backup", "--to", self.dest, "--browsers", "Firefox", "--quiet")
        assert done.returncode == status, (done.returncode, done.stderr)
        with zipfile.ZipFile(done.stdout.strip()) as z:
            return z.read(EXPORT).decode("utf-8"), done.stderr

    def count(self):
        listed = json.loads(self.run("list", "--json").stdout)
        browsers = listed["browsers"] if isinstance(listed, dict) else listed
        return next(b for b in browsers if b["name"] == "Firefox")["bookmarkCount"]

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class FirefoxExportTest(unittest.TestCase):
    def setUp(self):
        self.h = Home()

    def tearDown(self):
        self.h.remove()

    def ours(self, html):
        top = plain(parse(html))
        return {name: children for name, children in top if name in ROOTS}, top

    def test_the_same_folders_and_links_as_firefoxs_own_export(self):
        self.h.profile("e.default-release", "firefox-imported-edge")
        html, _ = self.h.backup()
        roots, top = self.ours(html)
        self.assertEqual([name for name, _ in top], ROOTS, "the four roots, in this order, and nothing else")
        theirs = firefox_roots(os.path.join(FIXTURES, "firefox-imported-edge", "firefox-export.html"))
        for name in ("书签工具栏", "书签菜单", "其他书签"):
            self.assertEqual(roots[name], theirs[name], name)
        # Firefox's own export leaves the phone's bookmarks out; they are in the profile.
        self.assertEqual(roots["移动设备书签"], [("手机上的书签", "https://m.example.cn/phone")])
        every = links(top)
        self.assertEqual(len(every), len(set(every)), "no link twice: tags are no links of their own")
        self.assertEqual(len(every), 15)
        self.assertNotIn("place:", html)
        self.assertEqual(self.h.count(), len(every))

    def test_every_profile_and_a_damaged_one_named(self):
        self.h.profile("a.default", "firefox-default-unclean")
        self.h.profile("b.broken", data=b"SQLite format 3\0" + bytes(4000))
        self.h.profile("c.edge", "firefox-imported-edge")
        with open(os.path.join(self.h.firefox, "profiles.ini"), "w") as f:
            f.write("[Profile0]\nName=工作\nIsRelative=1\nPath=c.edge\n"
                    "[Profile1]\nName=旧\nIsRelative=1\nPath=b.broken\n"
                    "[Install4F96D1932A9F858E]\nDefault=c.edge\nLocked=1\n")
        html, stderr = self.h.backup(status=3)
        self.assertIn("无法读取书签: 旧: ", stderr)
        self.assertIn(os.path.join(self.h.firefox, "b.broken", "places.sqlite"), stderr)
        roots, top = self.ours(html)
        self.assertEqual([name for name, _ in top], ROOTS + ["a.default"])
        self.assertEqual(len(links(top)), 15 + 4)
        self.assertEqual(self.h.count(), 15 + 4)
        self.assertEqual(len(links([top[-1]])), 4)


if __name__ == "__main__":
    PROGRAM, FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])

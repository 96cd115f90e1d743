"""The bookmark exports imported back by the real browsers: Chrome's with two profiles by
Chromium, each profile's tree whole, the default one at the top and the other in its named
folder; Firefox's by Chromium and by Firefox, its four root folders with their nesting.

Usage: bookmark_import_test.py PROGRAM FIXTURES
Exits 77 (skipped) without chromium, root rights or Debian's initial preferences file: the
import is a first run of a fresh profile that reads our file from those preferences, which a
private mount namespace lays over the machine's file (as tests/fixtures/make-fixtures.sh does)."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zipfile

import firefox_export_test

PROGRAM = FIXTURES = None
SYSTEM_PREFERENCES = "/etc/chromium/master_preferences"


def tree(nodes):
    """(name, url) for links and (name, [children]) for folders, in their order."""
    out = []
    for node in nodes:
        if node.get("type") == "url":
            out.append((node["name"], node["url"]))
        elif node.get("type") == "folder":
            out.append((node["name"], tree(node.get("children", []))))
    return out


def roots(path):
    with open(path, encoding="utf-8") as f:
        r = json.load(f)["roots"]
    return tree(r["bookmark_bar"]["children"]), tree(r["other"]["children"])


def without_empty_folders(nodes):
    out = []
    for name, value in nodes:
        if isinstance(value, list):
            value = without_empty_folders(value)
            if not value:
                continue
        out.append((name, value))
    return out


def find_folders(nodes, names):
    """The first list of nodes, searched depth first, whose folders are `names` in order."""
    if [n[0] for n in nodes if isinstance(n[1], list)] == names:
        return nodes
    for node in nodes:
        if isinstance(node[1], list):
            found = find_folders(node[1], names)
            if found is not None:
                return found
    return None


class ChromiumImportTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vostrelan-import-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def export(self):
        """Chrome's export as the command line's backup writes it, from the two-profile fixture."""
        home = os.path.join(self.work, "home")
        shutil.copytree(os.path.join(FIXTURES, "chromium-profiles"),
                        os.path.join(home, ".config", "google-chrome"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME")}
        env["HOME"] = home
        dest = os.path.join(self.work, "dest")
        done = subprocess.run([PROGRAM, "backup", "--to", dest, "--browsers", "Chrome", "--quiet"],
                              env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        with zipfile.ZipFile(done.stdout.strip()) as z:
            html = z.read("Chrome 书签/Chrome_bookmarks.html")
        path = os.path.join(self.work, "export.html")
        with open(path, "wb") as f:
            f.write(html)
        return path

    def chromium_import(self, html):
        """A fresh Chromium profile's bookmarks after its first run imported `html`."""
        prefs = os.path.join(self.work, "initial_preferences.json")
        with open(prefs, "w") as f:
            json.dump({"distribution": {"import_bookmarks": False, "import_bookmarks_from_file": html,
                                        "skip_first_run_ui": True}}, f)
        user_data = os.path.join(self.work, "user-data")
        done = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", prefs, SYSTEM_PREFERENCES,
             "timeout", "240", "chromium", "--no-sandbox", "--headless", "--disable-gpu",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--force-first-run", f"--user-data-dir={user_data}", "--profile-directory=Default",
             "--dump-dom", "about:blank"],
            capture_output=True, text=True, timeout=300, env={**os.environ, "HOME": self.work})
        bookmarks = os.path.join(user_data, "Default", "Bookmarks")
        self.assertTrue(os.path.exists(bookmarks), done.stderr[-2000:])
        return roots(bookmarks)

    def test_both_profiles_come_back_whole(self):
        bar, other = self.chromium_import(self.export())
        default_bar, default_other = roots(os.path.join(FIXTURES, "chromium-profiles", "Default",
                                                        "Bookmarks"))
        work_bar, work_other = roots(os.path.join(FIXTURES, "chromium-profiles", "Profile 1",
                                                  "Bookmarks"))
        self.assertEqual(len(work_bar), 2)
        # Chromium's import drops empty folders (both profiles' "other bookmarks" are empty).
        expected = without_empty_folders([("书签栏", default_bar), ("其他书签", default_other),
                                          ("工作", [("书签栏", work_bar), ("其他书签", work_other)])])
        self.assertEqual([name for name, _ in expected], ["书签栏", "工作"])
        imported = find_folders(bar + other, [name for name, _ in expected])
        self.assertIsNotNone(imported, json.dumps(bar + other, ensure_ascii=False))
        self.assertEqual(imported, expected)

    def firefox_export(self):
        """Firefox's export as the backup writes it, from the edge fixture, as a file and a tree."""
        home = firefox_export_test.Home()
        self.addCleanup(home.remove)
        home.profile("e.default-release", "firefox-imported-edge")
        html, _ = home.backup()
        path = os.path.join(self.work, "firefox-export.html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(html)
        return path, firefox_export_test.plain(firefox_export_test.parse(html))

    def test_firefox_export_comes_back_nested_in_chromium(self):
        path, tree = self.firefox_export()
        bar, other = self.chromium_import(path)
        expected = without_empty_folders(tree)
        self.assertEqual([name for name, _ in expected], firefox_export_test.ROOTS)
        imported = find_folders(bar + other, firefox_export_test.ROOTS)
        self.assertIsNotNone(imported, json.dumps(bar + other, ensure_ascii=False))
        self.assertEqual(imported, expected)

    def test_firefox_export_comes_back_nested_in_firefox(self):
        if shutil.which("firefox-esr") is None:
            self.skipTest("no firefox-esr")
        path, tree = self.firefox_export()
        profile = os.path.join(self.work, "firefox-profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            f.write('user_pref("marionette.port", 0);\n'
                    'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                    'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n'
                    'user_pref("browser.places.importBookmarksHTML", true);\n'
                    f'user_pref("browser.bookmarks.file", {json.dumps(path)});\n')
        firefox = subprocess.Popen(
            ["firefox-esr", "--headless", "--no-remote", "--marionette", "-remote-allow-system-access",
             "--profile", profile, "about:blank"],
            env={**os.environ, "HOME": self.work}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            settled = subprocess.run(
                [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                              "marionette.py"), profile, "quit"],
                capture_output=True, text=True, timeout=240)
            self.assertEqual(settled.returncode, 0, settled.stderr)
            firefox.wait(timeout=120)
        finally:
            if firefox.poll() is None:
                firefox.kill()
                firefox.wait()
        # Firefox puts an imported file's top level into its bookmarks menu.
        self.assertEqual(find_folders(places_tree(os.path.join(profile, "places.sqlite"), "menu________"),
                                      firefox_export_test.ROOTS),
                         tree)


def places_tree(path, root_guid):
    """The folder tree below one root of a places database, read from a copy."""
    copy = path + ".copy"
    shutil.copy(path, copy)
    db = sqlite3.connect(copy)
    rows = db.execute("SELECT b.id, b.parent, b.type, b.title, p.url, b.guid FROM moz_bookmarks b "
                      "LEFT JOIN moz_places p ON b.fk = p.id ORDER BY b.parent, b.position").fetchall()
    db.close()
    children = {}
    for row in rows:
        children.setdefault(row[1], []).append(row)

    def walk(folder):
        out = []
        for row_id, _, kind, title, url, _ in children.get(folder, []):
            if kind == 1:
                out.append((title or "", url))
            elif kind == 2:
                out.append((title or "", walk(row_id)))
        return out

    root = next(r[0] for r in rows if r[5] == root_guid)
    return walk(root)


def missing_tools():
    if shutil.which("chromium") is None:
        return "no chromium"
    if shutil.which("unshare") is None or os.geteuid() != 0:
        return "no unshare or no root rights"
    if not os.path.isfile(SYSTEM_PREFERENCES):
        return f"no {SYSTEM_PREFERENCES}"
    return None


if __name__ == "__main__":
    PROGRAM, FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    firefox_export_test.PROGRAM, firefox_export_test.FIXTURES = PROGRAM, FIXTURES
    reason = missing_tools()
    if reason:
        print(f"bookmark_import: skipped: {reason}")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])

"""Restore in the window: an archive that the program made is restored into its original
places after they were emptied, and the files compare equal; an archive damaged on purpose
shows its damaged entry when checked. Screenshots of the restore view are kept.

The steps share one program and run in the order of their numbers."""

import filecmp
import glob
import os
import shutil
import struct
import subprocess
import unittest

from fixture import ARTIFACTS, ProgramTestCase

TEXT = "const e = document.querySelector(arguments[0]); return e && e.textContent.trim();"


def snapshot(root):
    """Every file below `root` with its bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class RestoreWindowTest(ProgramTestCase, unittest.TestCase):
    archive = None
    originals = None

    def text(self, css):
        return self.driver.execute(TEXT, css)

    def click_button(self, text):
        self.click("return [...document.querySelectorAll('button')]"
                   ".find((b) => b.offsetParent && b.textContent.trim() === arguments[0]);", text)

    def shot(self, name):
        wid = self.find_window("Vostrelan - 浏览器书签备份工具")
        subprocess.run(["import", "-window", wid, os.path.join(ARTIFACTS, f"restore-window-{name}.png")],
                       check=False, timeout=60)

    def open_archive(self, path):
        self.click_button("📦 选择备份文件...")
        self.answer_dialog("选择备份文件", path)
        # The items show once the archive has been checked.
        try:
            self.driver.wait_for("return !!document.querySelector('.restore-item')",
                                 what="the checked archive's items", timeout=120)
        except AssertionError:
            self.shot("no-items")
            raise AssertionError("no items: " + self.driver.execute("return document.body.innerText"))

    def test_1_an_archive_made_by_the_program(self):
        p = self.profile
        documents = os.path.join(p.home, "Documents")
        answer = self.driver.execute_async(
            """const [documents, extra, dest, done] = arguments;
               (async () => {
                 await window.backend.App.GetCommonDirs();
                 await window.backend.setSelected('common', documents, true);
                 await window.backend.App.AddCustomPath(extra);
                 return window.backend.App.StartBackup(dest);
               })().then(done, (e) => done({ error: String(e) }));""",
            documents, p.extra, p.dest, timeout=300)
        self.assertEqual(answer["error"], "", answer)
        found = glob.glob(os.path.join(p.dest, "Vostrelan_*.zip"))
        self.assertEqual(len(found), 1, found)
        type(self).archive = found[0]
        type(self).originals = {"documents": snapshot(documents), "extra": snapshot(p.extra)}
        self.assertIn(os.path.join("子目录", "报告.txt"), self.originals["documents"])

    def test_2_restored_into_the_emptied_original_places(self):
        p = self.profile
        documents = os.path.join(p.home, "Documents")
        shutil.rmtree(documents)
        os.makedirs(documents)
        shutil.rmtree(p.extra)
        self.click_button("恢复")
        self.driver.wait_for("return !!document.querySelector('.archive-list')", what="the archive list")
        self.shot("list")
        self.open_archive(self.archive)
        self.assertEqual(self.text("[data-view=items] .check-state"), "✅ 备份完好")
        items = self.driver.execute(
            "return [...document.querySelectorAll('.restore-item')].map((r) => [r.dataset.top,"
            " r.querySelector('input').checked, (r.querySelector('.item-target') || {}).textContent])")
        tops = {top: (checked, target) for top, checked, target in items}
        self.assertEqual(tops["文档"], (True, "→ " + documents))
        self.assertEqual(tops["extra"], (True, "→ " + p.extra))
        self.shot("items")
        self.click("return document.querySelector('.btn-restore')")
        self.driver.wait_for("return !!document.querySelector('.restore-view .progress-success')",
                             what="the restore's end", timeout=300)
        self.assertRegex(self.text(".restore-view .progress-success"), r"^✅ 恢复完成: \d+ 个文件$")
        self.shot("result")
        self.assertEqual(snapshot(documents), self.originals["documents"])
        self.assertEqual(snapshot(p.extra), self.originals["extra"])
        # The bookmarks come back as files on the desktop, with their import steps.
        exported = glob.glob(os.path.join(p.home, "Desktop", "*.html"))
        self.assertEqual(len(exported), 2, exported)
        self.assertIn("打开所在文件夹", self.text(".bookmark-import"))

    def test_3_a_damaged_archive_names_its_damaged_entry(self):
        with open(self.archive, "rb") as f:
            data = bytearray(f.read())
        name = "子目录/报告.txt".encode()
        at = data.index(name) - 30 - len("文档/".encode())
        self.assertEqual(data[at:at + 4], b"PK\x03\x04")
        name_length, extra_length = struct.unpack("<HH", data[at + 26:at + 30])
        data[at + 30 + name_length + extra_length + 2] ^= 0xFF
        damaged = os.path.join(self.profile.dest, "Vostrelan_damaged.zip")
        with open(damaged, "wb") as f:
            f.write(data)
        self.click_button("← 返回")
        self.driver.wait_for("return !!document.querySelector('.archive-list')", what="the archive list")
        self.open_archive(damaged)
        self.assertTrue(self.text("[data-view=items] .check-state").startswith("❌ 备份已损坏"))
        self.assertIn("文档/子目录/报告.txt", self.text("[data-view=items] .damaged-list"))
        self.shot("damaged")


if __name__ == "__main__":
    unittest.main()

"""A user's way through the window: the lists load, ticks change the summary, a
folder is added through the picker, a backup lands in a picked folder, a large one shows
its progress as it goes, and one is cancelled.

The steps share one program and run in the order of their numbers."""

import glob
import os
import unittest
import zipfile

from fixture import BROWSER_ORDER, ProgramTestCase, answer_dialog

# The panes in tab order: browsers, folders, custom.
PANES = {"browsers": 0, "folders": 1, "custom": 2}

ROWS = """const pane = document.querySelectorAll('.tab-content')[arguments[0]];
return [...pane.querySelectorAll('.item-row')].map((row) => {
  const box = row.querySelector('input[type=checkbox]');
  const name = row.querySelector('.browser-name, .folder-name');
  const detail = row.querySelector('.count, .not-found-text, .size');
  return [name.firstChild.textContent.trim(), detail ? detail.textContent.trim() : null,
          box.checked, box.disabled];
});"""

TEXT = "const e = document.querySelector(arguments[0]); return e && e.textContent.trim();"


class PageFlowTest(ProgramTestCase, unittest.TestCase):
    def rows(self, pane):
        return self.driver.execute(ROWS, PANES[pane])

    def text(self, css):
        return self.driver.execute(TEXT, css)

    def summary(self):
        return " ".join(self.text(".summary-bar").split())

    def click_button(self, text):
        self.click("return [...document.querySelectorAll('button')]"
                   ".find((b) => b.textContent.trim() === arguments[0]);", text)

    def click_row_box(self, name):
        self.click("return [...document.querySelectorAll('.item-row')].find((r) =>"
                   " r.querySelector('.browser-name, .folder-name').firstChild.textContent.trim()"
                   " === arguments[0]).querySelector('input[type=checkbox]');", name)

    def open_tab(self, label):
        self.click_button(label)

    def test_1_lists_load_with_counts_and_sizes(self):
        browsers = self.rows("browsers")
        self.assertEqual([b[0] for b in browsers], BROWSER_ORDER)
        found = {b[0]: b for b in browsers}
        self.assertEqual(found["Chrome"][1:], ["20 个书签", True, False])
        self.assertEqual(found["Firefox"][1:], ["20 个书签", True, False])
        for name in set(BROWSER_ORDER) - {"Chrome", "Firefox"}:
            self.assertEqual(found[name][1:], ["未检测到", False, True], name)

        # The common folders follow the browsers; the profile has four of the six.
        self.driver.wait_for("return document.querySelectorAll('.tab-content')[1]"
                             ".querySelectorAll('.item-row').length === 4", what="the common folders")
        folders = self.rows("folders")
        self.assertEqual(folders, [["桌面", "100 B", False, False], ["文档", "1.5 KB", False, False],
                                   ["下载", "未知", False, False], ["图片", "3.0 MB", False, False]])
        self.assertEqual(self.summary(), "已选择 2 个项目，预估大小 0 B")
        self.assertEqual(self.text(".btn-backup"), "🚀 开始备份 (0 B)")
        self.assertEqual(self.text(".empty-hint"), "点击上方按钮添加文件或文件夹")

    def test_2_ticking_changes_the_summary(self):
        self.open_tab("📂 文件夹")
        self.click_row_box("文档")
        self.click_row_box("图片")
        self.assertEqual(self.summary(), "已选择 4 个项目，预估大小 3.0 MB")
        self.click_row_box("图片")
        self.assertEqual(self.summary(), "已选择 3 个项目，预估大小 1.5 KB")
        self.open_tab("🌐 浏览器")
        self.click_row_box("Chrome")
        self.assertEqual(self.summary(), "已选择 2 个项目，预估大小 1.5 KB")
        self.assertEqual(self.text(".btn-backup"), "🚀 开始备份 (1.5 KB)")

    def test_3_a_folder_is_added_through_the_picker(self):
        self.open_tab("➕ 自定义")
        # A cancelled picker adds nothing and says nothing.
        self.click_button("📁 添加文件夹")
        self.answer_dialog("选择要备份的文件夹", None)
        self.click_button("📁 添加文件夹")
        self.answer_dialog("选择要备份的文件夹", self.profile.extra)
        self.driver.wait_for("return document.querySelectorAll('.custom-row').length === 1",
                             what="the added folder")
        self.assertEqual(self.rows("custom"), [["extra", "3.0 KB", True, False]])
        self.assertEqual(self.text(".custom-row .path-sub"), self.profile.extra)
        self.assertEqual(self.summary(), "已选择 3 个项目，预估大小 4.5 KB")

        # The same folder again: the backend's refusal reaches the page as its text.
        self.click_button("📁 添加文件夹")
        self.answer_dialog("选择要备份的文件夹", self.profile.extra)
        self.assertEqual(self.driver.wait_alert(), "添加文件夹失败: 该路径已添加")
        self.driver.accept_alert()
        self.assertEqual(len(self.rows("custom")), 1)

    def test_4_a_backup_to_a_picked_folder_completes(self):
        self.click("return [...document.querySelectorAll('.drive-option')].find((o) =>"
                   " o.querySelector('.drive-label').textContent.trim() === '自定义目录')")
        self.click_button("浏览")
        self.answer_dialog("选择备份保存位置", self.profile.dest)
        self.driver.wait_for(
            "return [...document.querySelectorAll('.drive-detail')].some((d) =>"
            " d.textContent.trim() === arguments[0])", self.profile.dest,
            what="the picked destination")

        self.click("return document.querySelector('.btn-backup')")
        self.driver.wait_for("return document.querySelector('.progress-success')",
                             timeout=300, what="the end of the backup")
        self.assertEqual(self.text(".progress-success"), "✅ 备份完成！")
        self.assertIsNone(self.text(".progress-error"))
        archives = glob.glob(os.path.join(self.profile.dest, "Vostrelan_*.zip"))
        self.assertEqual(len(archives), 1, os.listdir(self.profile.dest))
        self.assertEqual(self.text(".progress-text"), "备份完成: " + os.path.basename(archives[0]))
        self.assertEqual(self.text(".btn-backup"), "🚀 开始备份 (4.5 KB)")

        with zipfile.ZipFile(archives[0]) as archive:
            self.assertIsNone(archive.testzip())
            names = sorted(archive.namelist())
            # Chrome was unticked; Firefox, the documents and the added folder go in.
            self.assertEqual(names, sorted([
                "Firefox 书签/Firefox_bookmarks.html",
                "文档/report.txt",
                "文档/子目录/",
                "文档/子目录/报告.txt",
                "extra/a.txt",
                "extra/inner/",
                "extra/inner/b.txt",
            ]))
            self.assertEqual(archive.read("extra/inner/b.txt"), b"b" * 1024)
            self.assertEqual(archive.read("文档/子目录/报告.txt"), b"d" * 536)
            html = archive.read("Firefox 书签/Firefox_bookmarks.html").decode()
            self.assertIn("<!DOCTYPE NETSCAPE-Bookmark-file-1>", html)

    def big_folder(self):
        """A folder of a few hundred MB that compresses slowly enough to be watched."""
        big = os.path.join(self.profile.root, "big")
        if not os.path.isdir(big):
            os.makedirs(big)
            for i in range(6):
                with open(os.path.join(big, f"part{i}.bin"), "wb") as f:
                    for _ in range(50):
                        f.write(os.urandom(1 << 20))
        return big

    def add_big_folder(self):
        self.keep_program_to_one_processor()
        if any(r[0] == "big" for r in self.rows("custom")):
            return
        self.open_tab("➕ 自定义")
        self.click_button("📁 添加文件夹")
        self.answer_dialog("选择要备份的文件夹", self.big_folder())
        self.driver.wait_for("return [...document.querySelectorAll('.custom-row .folder-name')]"
                             ".some((n) => n.textContent.trim() === 'big')", what="the big folder")

    WATCH = """const done = arguments[0];
const widths = new Set(), details = new Set();
const timer = setInterval(() => {
  const bar = document.querySelector('.progress-bar');
  const detail = document.querySelector('.progress-detail');
  if (bar) widths.add(bar.style.width);
  if (detail) details.add(detail.textContent.trim());
  if (document.querySelector('.progress-success, .progress-warning, .progress-error')) {
    clearInterval(timer);
    done([[...widths], [...details]]);
  }
}, 20);"""

    def test_5_a_large_backup_shows_its_progress_as_it_goes(self):
        self.add_big_folder()
        before = set(os.listdir(self.profile.dest))
        self.click("return document.querySelector('.btn-backup')")
        widths, details = self.driver.execute_async(self.WATCH, timeout=600)
        moving = [w for w in widths if w not in ("0%", "100%")]
        self.assertGreaterEqual(len(moving), 3, widths)
        self.assertTrue(any(" MB / " in d and "MB/s" in d for d in details), details)
        self.assertEqual(self.text(".progress-success"), "✅ 备份完成！")
        new = set(os.listdir(self.profile.dest)) - before
        self.assertEqual(len(new), 1, new)
        with zipfile.ZipFile(os.path.join(self.profile.dest, new.pop())) as archive:
            self.assertIn("big/part5.bin", archive.namelist())

    def test_6_a_cancelled_backup_leaves_nothing(self):
        self.add_big_folder()
        before = sorted(os.listdir(self.profile.dest))
        self.click("return document.querySelector('.btn-backup')")
        self.driver.wait_for("const b = document.querySelector('.progress-bar');"
                             " return b && b.style.width !== '0%' && document.querySelector('.btn-cancel')",
                             timeout=120, what="a run under way")
        self.click("return document.querySelector('.btn-cancel')")
        self.driver.wait_for("return document.querySelector('.progress-error')", timeout=60,
                             what="the end of the cancelled run")
        self.assertEqual(self.text(".progress-error"), "❌ 备份已取消")
        self.assertEqual(sorted(os.listdir(self.profile.dest)), before,
                         "neither an archive nor its temporary file is left")
        self.assertIsNotNone(self.text(".btn-backup"))

    def test_7_a_reload_during_a_run_finds_the_run_again(self):
        self.add_big_folder()
        documents = os.path.join(self.profile.home, "Documents")
        gone = [os.path.join(documents, f"链接{i}") for i in range(3)]
        for i, link in enumerate(gone):
            os.symlink(os.path.join(self.profile.root, f"gone{i}"), link)
        self.addCleanup(lambda: [os.remove(link) for link in gone])
        before = set(os.listdir(self.profile.dest))
        self.click("return document.querySelector('.btn-backup')")
        # The documents' links are behind the run (their rows sent) and the big folder under way.
        self.driver.wait_for("const t = document.querySelector('.progress-text');"
                             " return t && t.textContent.includes('big')", timeout=120,
                             what="the big folder under way")
        self.driver.cmd("POST", "/refresh", {})
        self.driver.wait_for("return document.querySelectorAll('.browser-name').length === 7",
                             what="the browser list after the reload")
        self.driver.wait_for("return document.querySelector('.btn-cancel')", timeout=30,
                             what="the run's cancel after the reload")
        self.assertIsNone(self.text(".btn-backup"), "no second start while the run works")
        self.assertTrue(self.text(".progress-text"))
        # A second start in the same window is refused, and the run goes on.
        state, record = self.call("StartBackup", self.profile.dest)
        self.assertEqual(state, "ok")
        self.assertEqual(record["error"], "另一个备份正在进行，请等它结束后再开始。")
        self.driver.wait_for("return document.querySelector('.progress-warning, .progress-error, .progress-success')",
                             timeout=600, what="the end of the run")
        self.assertIsNone(self.text(".progress-error"))
        self.assertEqual(self.text(".progress-warning"), "⚠️ 备份完成，3 项未备份")
        rows = self.driver.execute("return [...document.querySelectorAll('.left-out-row')].map((r) =>"
                                   " [r.querySelector('.left-out-path').textContent,"
                                   " r.querySelector('.left-out-reason').textContent]);")
        self.assertEqual(rows, [[link, "链接目标不存在"] for link in gone])
        new = set(os.listdir(self.profile.dest)) - before
        self.assertEqual(len(new), 1, new)
        self.assertEqual(self.text(".progress-text"), "备份完成: " + new.pop())
        self.assertIsNotNone(self.text(".btn-backup"))


if __name__ == "__main__":
    unittest.main()

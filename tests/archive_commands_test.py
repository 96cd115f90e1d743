"""The archive commands as a process: show, check and restore, on archives of this program
and of other tools.

Usage: archive_commands_test.py PROGRAM FIXTURES [unittest arguments...]"""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

import command_line_test as cli


def data_of(path):
    with open(path, "rb") as f:
        return f.read()


class ArchiveCommandsTest(unittest.TestCase):
    def setUp(self):
        self.m = cli.Machine()

    def tearDown(self):
        self.m.remove()

    def backup(self, *args):
        done = self.m.run("backup", "--to", self.m.dest, "--quiet", *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def foreign(self, name="other.zip"):
        """An archive of Python's zipfile: no manifest, a folder, a Chinese name."""
        path = os.path.join(self.m.root, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("照片/a.jpg", b"j" * 3000)
            z.writestr("照片/旅行/", b"")
            z.writestr("照片/旅行/b.jpg", b"b" * 10)
            z.writestr("readme.txt", b"hello")
        return path

    def test_show_tells_what_an_archive_holds_and_where_it_came_from(self):
        archive = self.backup("--folders", "文档", "--add", os.path.join(self.m.root, "extra"))
        done = self.m.run("show", archive)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        self.assertRegex(lines[0], r"^Vostrelan \d+\.\d+\.\d+ · \d{4}-\d\d-\d\d \d\d:\d\d · ")
        self.assertIn("项目:", lines)
        docs = next(l for l in lines if l.lstrip().startswith("文档"))
        self.assertIn("常用文件夹 (Documents)", docs)
        self.assertIn("2 个文件", docs)
        self.assertTrue(docs.endswith(os.path.join(self.m.home, "文档")), docs)
        self.assertIn("书签 (Chrome, 5 个书签)", done.stdout)

        shown = json.loads(self.m.run("show", archive, "--json").stdout)
        self.assertEqual([i["top"] for i in shown["manifest"]["items"]],
                         ["Chrome 书签", "Firefox 书签", "文档", "extra"])
        self.assertEqual(shown["manifest"]["items"][3],
                         {"top": "extra", "kind": "folder", "path": os.path.join(self.m.root, "extra"),
                          "files": 1, "bytes": 4})
        self.assertEqual(shown["tops"][2], {"name": "文档", "files": 2, "bytes": 1024})

    def test_show_lists_the_top_folders_of_an_archive_without_a_manifest(self):
        path = self.foreign()
        done = self.m.run("show", path)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], "other.zip (没有说明: 由其他工具或较早的版本制作)")
        self.assertRegex(lines[2], r"^  照片 +2 个文件 +2\.9 KB$")
        self.assertRegex(lines[3], r"^  readme\.txt +1 个文件 +5 B$")
        shown = json.loads(self.m.run("show", path, "--json").stdout)
        self.assertIsNone(shown["manifest"])
        self.assertEqual(shown["tops"], [{"name": "照片", "files": 2, "bytes": 3010},
                                         {"name": "readme.txt", "files": 1, "bytes": 5}])

    def test_check_reads_every_entry_and_names_each_damaged_one(self):
        archive = self.backup("--browsers", "none", "--folders", "文档")
        done = self.m.run("check", archive)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertRegex(done.stdout, r"^完好: 3 个条目, 1\.0 KB\n$")

        path = self.foreign()
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            at = data.index(b"readme.txt") + len(b"readme.txt") + 1  # inside its data
            data[at] ^= 0xFF
            f.seek(0)
            f.write(data)
        done = self.m.run("check", path)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "损坏: readme.txt: CRC 校验不符\n")

        nothing = os.path.join(self.m.root, "nothing.zip")
        with open(nothing, "wb") as f:
            f.write(b"no archive")
        done = self.m.run("check", nothing)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith("损坏: nothing.zip: "), done.stderr)
        done = self.m.run("show", nothing)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith("错误: 无法读取备份文件: "), done.stderr)

    def tree(self):
        """A tree with Chinese names, an empty folder, a 0-byte file, a deep path and known times."""
        root = os.path.join(self.m.root, "树")
        files = {"报告.txt": b"r" * 3000, "空文件": b"", "子/深/" * 12 + "底.bin": os.urandom(5000),
                 "a b/c.txt": b"c"}
        for name, data in files.items():
            cli.write(os.path.join(root, name), data)
        os.makedirs(os.path.join(root, "空文件夹"))
        # Whole seconds, as the archive keeps them; folders last, since their files change them.
        for i, (folder, dirs, names) in enumerate(os.walk(root, topdown=False)):
            for n in names + dirs:
                os.utime(os.path.join(folder, n), (1600000000 + i, 1600000000 + i * 7 + len(n)))
        return root

    def same_tree(self, a, b, times=True, slack=0):
        def walk(top):
            found = {}
            for folder, dirs, names in os.walk(top):
                for n in dirs + names:
                    p = os.path.join(folder, n)
                    st = os.lstat(p)
                    data = None if os.path.isdir(p) else data_of(p)
                    found[os.path.relpath(p, top)] = (data, st.st_mtime)
            return found
        left, right = walk(a), walk(b)
        self.assertEqual(sorted(left), sorted(right))
        for name, (data, mtime) in left.items():
            self.assertEqual(data, right[name][0], name)
            if times:
                self.assertLessEqual(abs(mtime - right[name][1]), slack, name)

    def test_restore_to_a_folder_gives_back_the_same_bytes_and_times(self):
        tree = self.tree()
        archive = self.backup("--browsers", "none", "--add", tree)
        back = os.path.join(self.m.root, "恢复")
        done = self.m.run("restore", archive, "--to", back)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "已恢复 4 个文件 (7.8 KB), 26 个文件夹\n")
        self.assertEqual(done.stderr.splitlines(), ["  0% [1/1] 树"])
        self.same_tree(tree, os.path.join(back, "树"))
        again = self.m.run("restore", archive, "--to", back, "--quiet")
        self.assertEqual((again.returncode, again.stderr), (0, ""))
        self.assertEqual(again.stdout, "已恢复 0 个文件 (0 B), 0 个文件夹; 已存在，相同: 4\n")

    def test_restore_gives_files_and_folders_their_permission_bits(self):
        root = os.path.join(self.m.root, "modes")
        modes = {"private/key": 0o600, "run.sh": 0o755, "notes.txt": 0o640}
        for name, mode in modes.items():
            cli.write(os.path.join(root, name), name)
            os.chmod(os.path.join(root, name), mode)
        os.chmod(os.path.join(root, "private"), 0o700)
        archive = self.backup("--browsers", "none", "--add", root)
        back = os.path.join(self.m.root, "back")
        old = os.umask(0o022)
        try:
            done = self.m.run("restore", archive, "--to", back, "--quiet")
        finally:
            os.umask(old)
        self.assertEqual(done.returncode, 0, done.stderr)
        modes["private"] = 0o700
        for name, mode in modes.items():
            self.assertEqual(oct(os.stat(os.path.join(back, "modes", name)).st_mode & 0o7777), oct(mode), name)

    def test_restore_to_the_original_places_of_a_fresh_home(self):
        extra = os.path.join(self.m.root, "extra")
        plan = os.path.join(self.m.root, "plan.txt")
        deep = os.path.join(self.m.root, "sub", "deep.txt")
        cli.write(plan, "the plan")
        cli.write(deep, "deep")
        archive = self.backup("--browsers", "Chrome", "--folders", "文档", "--add", extra, "--add", plan,
                              "--add", deep)
        shutil.rmtree(extra)
        os.remove(plan)
        shutil.rmtree(os.path.dirname(deep))
        home = os.path.join(self.m.root, "other-user")
        cli.write(os.path.join(home, ".config", "user-dirs.dirs"),
                  'XDG_DOCUMENTS_DIR="$HOME/我的文档"\nXDG_DESKTOP_DIR="$HOME/桌面"\n')
        env = self.m.env()
        env["HOME"] = home
        done = subprocess.run([cli.PROGRAM, "restore", archive, "--original", "--quiet"], env=env,
                              capture_output=True, text=True, timeout=300, cwd=self.m.root)
        # The file whose folder is gone is the one thing not restored.
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertEqual(done.stderr, f"未恢复: deep.txt: 原位置的上级文件夹不存在: {os.path.dirname(deep)}\n")
        self.assertFalse(os.path.exists(os.path.dirname(deep)))
        self.assertEqual(data_of(os.path.join(home, "我的文档", "报告.txt")), b"r" * 1000)
        self.assertEqual(data_of(os.path.join(home, "我的文档", "子目录", "b.txt")), b"b" * 24)
        self.assertEqual(data_of(os.path.join(extra, "plan.txt")), b"plan")
        self.assertEqual(data_of(plan), b"the plan")
        stamp = re.search(r"Vostrelan_(\d{4}-\d\d-\d\d)_", archive).group(1)
        html = os.path.join(home, "桌面", f"Chrome 书签 {stamp}.html")
        self.assertIn(b"<DT><A ", data_of(html))
        self.assertIn(f"Chrome 书签: {html}\n  在 Chrome 中: 设置 → 导入书签和设置 → 书签 HTML 文件\n", done.stdout)
        self.assertEqual(sorted(os.listdir(home)), [".config", "我的文档", "桌面"], "nothing else in the home")

    def test_restore_lists_what_it_did_not_with_status_3(self):
        path = os.path.join(self.m.root, "mixed.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("top/good.txt", b"good")
            z.writestr("../evil.txt", b"evil")
            z.writestr("top/a/../../evil.txt", b"evil")
            link = zipfile.ZipInfo("top/link")
            link.create_system = 3
            link.external_attr = 0o120777 << 16
            z.writestr(link, "/etc/passwd")
        back = os.path.join(self.m.root, "back")
        done = self.m.run("restore", path, "--to", back, "--quiet")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertEqual(done.stderr.splitlines(), [
            '未恢复: ../evil.txt: 名称含 ".."',
            '未恢复: top/a/../../evil.txt: 名称含 ".."',
            "未恢复: top/link: 符号链接，不创建链接"])
        self.assertEqual(sorted(os.listdir(self.m.root)), sorted(["back", "extra", "home", "mixed.zip", "tmp", "windows"]))
        self.assertEqual(os.listdir(os.path.join(back, "top")), ["good.txt"])

        done = self.m.run("restore", path, "--original")
        self.assertEqual(done.returncode, 1)
        self.assertIn("未恢复: top: 备份中没有原位置的记录, 请用 --to 目录\n", done.stderr)
        self.assertTrue(done.stderr.endswith("错误: 没有恢复任何内容\n"), done.stderr)
        done = self.m.run("restore", path, "--to", back, "--items", "nothing")
        self.assertEqual((done.returncode, done.stderr), (1, "未恢复: nothing: 备份中没有此项\n错误: 没有恢复任何内容\n"))

    def test_archives_of_other_tools_are_restored(self):
        tree = self.tree()
        os.symlink("/etc/passwd", os.path.join(tree, "link"))
        made = {}
        made["zip"] = os.path.join(self.m.root, "zip.zip")
        subprocess.run(["zip", "-qry", made["zip"], "树"], cwd=self.m.root, check=True)
        made["7z"] = os.path.join(self.m.root, "7z.zip")
        subprocess.run(["7z", "a", "-tzip", "-snl", made["7z"], "树"], cwd=self.m.root, check=True,
                       capture_output=True)
        os.remove(os.path.join(tree, "link"))
        made["python"] = os.path.join(self.m.root, "python.zip")
        with zipfile.ZipFile(made["python"], "w", zipfile.ZIP_DEFLATED) as z:
            for folder, dirs, names in os.walk(tree):
                for n in dirs + names:
                    z.write(os.path.join(folder, n), os.path.relpath(os.path.join(folder, n), self.m.root))
        for tool, path in made.items():
            with self.subTest(tool):
                back = os.path.join(self.m.root, "back-" + tool)
                done = self.m.run("restore", path, "--to", back, "--quiet")
                links = tool != "python"
                self.assertEqual(done.returncode, 3 if links else 0, done.stderr)
                if links:
                    self.assertEqual(done.stderr, "未恢复: 树/link: 符号链接，不创建链接\n")
                # Info-ZIP keeps exact times; the others' DOS times hold two-second steps.
                self.same_tree(tree, os.path.join(back, "树"), slack=0 if tool == "zip" else 2)

        # Names in GBK without the UTF-8 flag, as Chinese Windows tools write them.
        gbk = os.path.join(self.m.root, "gbk.zip")
        with zipfile.ZipFile(gbk, "w") as z:
            z.writestr("abcd/efgh.txt", b"gbk")
        data = data_of(gbk).replace(b"abcd/efgh.txt", "照片/报告.txt".encode("gbk"))
        cli.write(gbk, data)
        back = os.path.join(self.m.root, "back-gbk")
        done = self.m.run("restore", gbk, "--to", back, "--quiet")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(data_of(os.path.join(back, "照片", "报告.txt")), b"gbk")


if __name__ == "__main__":
    cli.PROGRAM, cli.FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])

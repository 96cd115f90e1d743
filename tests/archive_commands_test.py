"""The archive commands as a process: show, check and restore, on archives of this program
and of other tools.

Usage: archive_commands_test.py PROGRAM FIXTURES [unittest arguments...]"""

import json
import os
import subprocess
import sys
import unittest
import zipfile

import command_line_test as cli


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


if __name__ == "__main__":
    cli.PROGRAM, cli.FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])

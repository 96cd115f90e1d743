"""A new Linux user's window: with none of the Windows variables set, the lists show the
browsers and folders that the home folder holds."""

import unittest

from fixture import BROWSER_ORDER, LinuxHomeProfile, ProgramTestCase
from page_flow_test import PANES, ROWS


class LinuxHomeTest(ProgramTestCase, unittest.TestCase):
    profile_class = LinuxHomeProfile

    def rows(self, pane):
        return self.driver.execute(ROWS, PANES[pane])

    def test_the_stores_of_the_home_folder_are_listed(self):
        browsers = {b[0]: b[1:] for b in self.rows("browsers")}
        self.assertEqual(list(browsers), BROWSER_ORDER)
        # Chrome counts both of its profiles.
        self.assertEqual(browsers["Chrome"], ["5 个书签", True, False])
        self.assertEqual(browsers["Firefox"], ["20 个书签", True, False])
        for name in set(BROWSER_ORDER) - {"Chrome", "Firefox"}:
            self.assertEqual(browsers[name], ["未检测到", False, True], name)

        self.driver.wait_for("return document.querySelectorAll('.tab-content')[1]"
                             ".querySelectorAll('.item-row').length === 3", what="the common folders")
        self.assertEqual(self.rows("folders"), [["桌面", "100 B", False, False],
                                                ["文档", "2.0 KB", False, False],
                                                ["音乐", "1.0 KB", False, False]])

        found = self.call("GetCommonDirs")
        self.assertEqual(found[0], "ok")
        self.assertEqual([d["path"] for d in found[1]],
                         [f"{self.profile.user}/桌面", f"{self.profile.user}/文档",
                          f"{self.profile.user}/Music"])


if __name__ == "__main__":
    unittest.main()

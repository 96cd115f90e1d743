"""The bridge as the page sees it: window.backend, answers, rejections, overlapping
calls, page loads, and what the window serves and shows."""

import os
import time
import unittest

from fixture import ProgramTestCase, answer_dialog, find_window

OPERATIONS = ["AddCustomPath", "GetBrowsers", "GetCommonDirs", "GetCustomPaths", "GetDrives",
              "PickDestFolder", "PickFile", "PickFolder", "RemoveCustomPath", "StartBackup"]
PARSE_PREFIX = "error parsing arguments: "


class BridgeContractTest(ProgramTestCase, unittest.TestCase):
    def setUp(self):
        self.clear_custom()
        self.driver.execute("window.__answers = []")

    def clear_custom(self):
        while self.call("GetCustomPaths")[1]:
            self.assertEqual(self.call("RemoveCustomPath", 0), ["ok", None])

    def custom_paths(self):
        return [item["path"] for item in self.call("GetCustomPaths")[1]]

    def test_the_page_sees_exactly_the_ten_operations(self):
        shape = self.driver.execute(
            """const app = window.backend.App;
               return [Object.keys(app).sort(),
                       Object.values(app).every((f) => typeof f === 'function'),
                       app.GetCustomPaths() instanceof Promise,
                       typeof window.backend.setSelected,
                       'setSelected' in app, 'startup' in app];""")
        self.assertEqual(shape, [OPERATIONS, True, True, "function", False, False])

    def test_answers_are_decoded_results_and_null(self):
        self.assertEqual(self.call("GetCustomPaths"), ["ok", []])
        single = os.path.join(self.profile.root, "single.txt")
        self.assertEqual(self.call("AddCustomPath", single), ["ok", None])
        self.assertEqual(self.call("GetCustomPaths"), ["ok", [
            {"path": single, "type": "custom", "name": "single.txt", "size": "10 B",
             "selected": True}]])
        self.assertEqual(self.call("RemoveCustomPath", 0), ["ok", None])
        drives = self.call("GetDrives")
        self.assertEqual(drives, ["ok", []], "no drive letters here: an empty array, not null")

    def test_a_rejected_add_reaches_the_page_as_the_plain_text(self):
        missing = os.path.join(self.profile.root, "no-such-file")
        self.assertEqual(self.call("AddCustomPath", missing),
                         ["rejected", "string", "路径不存在: " + missing])
        self.assertEqual(self.call("AddCustomPath", self.profile.extra), ["ok", None])
        self.assertEqual(self.call("AddCustomPath", self.profile.extra),
                         ["rejected", "string", "该路径已添加"])
        self.assertEqual(self.custom_paths(), [self.profile.extra])

    def test_bad_arguments_are_rejected_and_change_nothing(self):
        single = os.path.join(self.profile.root, "single.txt")
        for path in (self.profile.extra, single):
            self.assertEqual(self.call("AddCustomPath", path), ["ok", None])
        before = self.call("GetCustomPaths")
        for args in ([1.5], ["0"], [None], [True], [[0]], [], [0, 1], [2 ** 64]):
            with self.subTest(args=args):
                answer = self.call("RemoveCustomPath", *args)
                self.assertEqual(answer[:2], ["rejected", "string"])
                self.assertTrue(answer[2].startswith(PARSE_PREFIX), answer[2])
        for method, args in (("AddCustomPath", [1]), ("AddCustomPath", []),
                             ("StartBackup", [None]), ("GetBrowsers", [1])):
            with self.subTest(method=method, args=args):
                answer = self.call(method, *args)
                self.assertTrue(answer[2].startswith(PARSE_PREFIX), answer)
        self.assertEqual(self.call("GetCustomPaths"), before)

    def test_selection_changes_reach_the_app_in_order(self):
        self.assertEqual(self.call("AddCustomPath", self.profile.extra), ["ok", None])
        # Many changes without waiting: the last one made is the one that holds.
        self.driver.execute("""for (let i = 0; i < 40; i++)
                                 window.backend.setSelected('custom', arguments[0], i % 2 === 1);""",
                            self.profile.extra)
        self.assertFalse(self.driver.execute_async(
            """const [path, done] = arguments;
               window.backend.setSelected('custom', path, false)
                 .then(() => window.backend.App.GetCustomPaths())
                 .then((list) => done(list[0].selected));""", self.profile.extra))
        answer = self.driver.execute_async(
            """const done = arguments[0];
               window.backend.setSelected('custom', 'x', 'yes').then(done, (e) => done(e));""")
        self.assertTrue(answer.startswith(PARSE_PREFIX), answer)

    def test_overlapping_calls_answer_in_the_order_they_finish(self):
        single = os.path.join(self.profile.root, "single.txt")
        # One modal dialog above the other: only the upper one takes input, so the
        # later call is the one that can finish first.
        self.start_calls(("PickFile",))
        self.find_window("选择要备份的文件")
        self.start_calls(("PickFolder",))
        self.find_window("选择要备份的文件夹")
        self.start_calls(("GetCustomPaths",))
        self.assertEqual(self.answers(1), [["GetCustomPaths", "ok", []]])
        self.answer_dialog("选择要备份的文件夹", self.profile.extra)
        self.assertEqual(self.answers(2)[1], ["PickFolder", "ok", self.profile.extra])
        self.answer_dialog("选择要备份的文件", single)
        self.assertEqual(self.answers(3)[2], ["PickFile", "ok", single])

    def test_answers_to_an_earlier_page_load_reach_no_later_one(self):
        single = os.path.join(self.profile.root, "single.txt")
        self.start_calls(("PickFile",))
        self.find_window("选择要备份的文件")
        self.driver.cmd("POST", "/refresh", {})
        self.driver.wait_for("return document.querySelectorAll('.browser-name').length === 7",
                             what="the reloaded page")
        self.start_calls(("PickFolder",))
        self.find_window("选择要备份的文件夹")
        # The reloaded page's dialog lies above the earlier page's, so it ends first.
        self.answer_dialog("选择要备份的文件夹", self.profile.extra)
        self.assertEqual(self.answers(1), [["PickFolder", "ok", self.profile.extra]])
        self.start_calls(("GetCustomPaths",))
        self.answer_dialog("选择要备份的文件", single)
        time.sleep(1)
        self.assertEqual(self.driver.execute("return window.__answers"),
                         [["PickFolder", "ok", self.profile.extra], ["GetCustomPaths", "ok", []]])

    def test_the_page_files_are_served_with_their_types(self):
        served = self.driver.execute_async(
            """const done = arguments[0];
               const head = async (path) => {
                 const r = await fetch(path);
                 return [path, r.status, r.headers.get('content-type'), (await r.text()).length];
               };
               const paths = ['/', '/index.html', '/deeper/index.html',
                 document.querySelector('script[type=module]').getAttribute('src'),
                 document.querySelector('link[rel=stylesheet]').getAttribute('href'),
                 '/assets/missing.js', '/favicon.ico'];
               Promise.all(paths.map(head)).then(done, (e) => done(String(e)));""")
        kinds = {path: (status, (mime or "").split(";")[0]) for path, status, mime, _ in served}
        script, style = served[3][0], served[4][0]
        self.assertTrue(script.startswith("/assets/") and style.startswith("/assets/"), served)
        self.assertEqual(kinds["/"], (200, "text/html"))
        self.assertEqual(kinds["/index.html"], (200, "text/html"))
        self.assertEqual(kinds["/deeper/index.html"], (200, "text/html"))
        self.assertEqual(kinds[script], (200, "text/javascript"))
        self.assertEqual(kinds[style], (200, "text/css"))
        self.assertEqual(kinds["/assets/missing.js"][0], 404)
        self.assertEqual(kinds["/favicon.ico"][0], 404)

    def test_navigation_away_from_the_page_is_refused(self):
        self.driver.execute("window.__stay = 'here'")
        for script in ("location.href = 'http://127.0.0.1:9/'",
                       "location.href = 'about:blank'",
                       "location.href = 'data:text/html,<p>other</p>'",
                       "window.open('vostrelan://app/', '_blank')"):
            with self.subTest(script=script):
                self.driver.execute(script)
                time.sleep(0.5)
                self.assertEqual(self.driver.execute("return [location.href, window.__stay]"),
                                 ["vostrelan://app/", "here"])
        self.assertEqual(self.call("GetCustomPaths"), ["ok", []])


if __name__ == "__main__":
    unittest.main()

"""A small W3C WebDriver client for WebKitWebDriver, on the standard library only."""

import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, error, message):
        super().__init__(f"{error}: {message}")
        self.error = error


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """Starts WebKitWebDriver, which starts the program, and talks to it."""

    def __init__(self, binary, env, log_path):
        self.port = _free_port()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        deadline = time.monotonic() + 30
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]},
            "unhandledPromptBehavior": "ignore",
        }}}
        try:
            self.session = self._request("POST", "/session", caps)["sessionId"]
        except Exception:
            self.close()
            raise
        self.program_pid = self._program_pid()

    def _program_pid(self):
        """The program that the driver started, its one child."""
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                children = [int(pid) for pid in f.read().split()]
        except OSError:
            return None
        return children[0] if len(children) == 1 else None

    def _request(self, method, path, body=None, timeout=300):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                answer = json.loads(res.read() or b"{}")
        except urllib.error.HTTPError as e:
            answer = json.loads(e.read() or b"{}")
            value = answer.get("value", {})
            raise WebDriverError(value.get("error", str(e.code)), value.get("message", ""))
        return answer.get("value")

    def cmd(self, method, path, body=None, timeout=300):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=120):
        """Runs `script` with a `done` callback as its last argument."""
        self.cmd("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)},
                        timeout=timeout + 30)

    def find(self, css):
        found = self.cmd("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT_KEY]

    def click(self, css):
        self.cmd("POST", f"/element/{self.find(css)}/click", {})

    def alert_text(self):
        return self.cmd("GET", "/alert/text")

    def wait_alert(self, timeout=30):
        """The text of the alert that the page opens within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.alert_text()
            except WebDriverError as e:
                if e.error != "no such alert" or time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def accept_alert(self):
        self.cmd("POST", "/alert/accept", {})

    def wait_for(self, script, *args, timeout=60, what="condition"):
        """Polls a script until it returns a truthy value, and returns that value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.1)

    def close(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=30)
            except Exception:
                pass
            self.session = None
        # Ending the session closes the window and so the program; a program left
        # running would leave its window on the display for the next test.
        pid = getattr(self, "program_pid", None)
        if pid and not _exited(pid, 10):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            _exited(pid, 10)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def _exited(pid, timeout):
    """Whether process `pid` (not our child) has ended within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def default_binary():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("VOSTRELAN_BINARY",
                          os.path.join(os.path.dirname(here), "build", "vostrelan"))

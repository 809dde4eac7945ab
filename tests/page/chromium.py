"""chromium.py — headless Chromium over the DevTools protocol on a pipe
(--remote-debugging-pipe: commands on descriptor 3, events and replies on
descriptor 4, each message JSON ended by a NUL), so that no port is opened
and no package beyond python3 is needed.

Only for use inside a sealed network namespace (lab/netns-run, lab/world,
lab/run): the browser is started without its background services, but a
page that tried to fetch would try the network.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

# Flags that keep the browser from its own traffic: no QUIC, no component,
# update, sync or background fetches, a fresh profile.
LOG = subprocess.DEVNULL
QUIET_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--disable-extensions", "--disable-default-apps",
    "--no-default-browser-check", "--metrics-recording-only",
    "--hide-scrollbars", "--mute-audio",
]


def find_chromium():
    """The browser: $ZORVIK_CHROMIUM, else chromium or chromium-browser on
    PATH; None without one."""
    wanted = os.environ.get("ZORVIK_CHROMIUM")
    if wanted:
        return wanted
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """One headless browser with one tab; use as a context manager."""

    def __init__(self, binary, width=1400, height=900):
        self.profile = tempfile.mkdtemp(prefix="zorvik-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = QUIET_FLAGS + [
            "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
            f"--window-size={width},{height}"]
        # The browser's sandbox refuses to run as root; users are not.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def descriptors():
            # Through fresh numbers first: a pipe end may already be 3 or 4,
            # and dup2 onto itself would keep it closed on exec.
            read_end, write_end = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.process = subprocess.Popen(
            [binary] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=LOG,
            preexec_fn=descriptors, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def __enter__(self):
        targets = self.call("Target.getTargets")["targetInfos"]
        page = [t for t in targets if t["type"] == "page"][0]
        self.session = self.call("Target.attachToTarget", {
            "targetId": page["targetId"], "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime", "Log"):
            self.call(domain + ".enable", session=True)
        return self

    def __exit__(self, *_):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser went away")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False):
        """Sends one command and returns its result; events that arrive
        meanwhile are kept in self.events."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method,
                   "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_for(self, method):
        """The first event `method` since the last navigation."""
        while True:
            for event in self.events:
                if event["method"] == method:
                    return event
            reply = self._read()
            if "method" in reply:
                self.events.append(reply)

    def load(self, path):
        """Opens the file `path`; returns the seconds from the navigation to
        the load event."""
        self.events = []
        started = time.monotonic()
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)},
                  session=True)
        self.wait_for("Page.loadEventFired")
        return time.monotonic() - started

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {
            "expression": expression, "returnByValue": True}, session=True)
        return result["result"].get("value")

    def screenshot(self, path):
        import base64
        data = self.call("Page.captureScreenshot", {"format": "png"},
                         session=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def requests(self):
        """The URLs the page asked for since its load began."""
        return [e["params"]["request"]["url"] for e in self.events
                if e["method"] == "Network.requestWillBeSent"]

    def errors(self):
        """The console errors, exceptions and error log entries (a blocked
        fetch is one) since the load began."""
        found = []
        for e in self.events:
            p = e["params"]
            if e["method"] == "Runtime.exceptionThrown":
                found.append(p["exceptionDetails"].get("text", "exception"))
            elif e["method"] == "Runtime.consoleAPICalled" and \
                    p["type"] in ("error", "assert"):
                found.append(str(p.get("args")))
            elif e["method"] == "Log.entryAdded" and \
                    p["entry"]["level"] == "error":
                found.append(p["entry"].get("text", ""))
        return found

#!/usr/bin/env python3
"""The operator's page in a real browser: headless Chromium driven over the DevTools protocol (on a
pipe, so nothing listens), against a real KRVServer with krvbot players. Opens the page with the
token in the address's fragment, sees the bots in the roster and on the map, sees a chat line
arrive, kicks a bot with its button and sees it leave (and the bot see its session end); without
the token the page asks for one. Saves a screenshot.

Usage: browser_check.py KRVServer krvbot SCREENSHOT.png
Exits 77 (skipped) when Chromium is missing, unless CI is set.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from room import Room

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--remote-debugging-pipe", "--window-size=1280,1000", "about:blank"]


class Browser:
    """Chromium with the DevTools protocol on file descriptors 3 (to it) and 4 (from it)."""

    def __init__(self, executable):
        self.profile = tempfile.mkdtemp(prefix="korva-chromium-")
        to_read, to_write = os.pipe()
        from_read, from_write = os.pipe()

        def wire():
            # Through copies, so neither end is overwritten when the pipe's own numbers are 3 or 4;
            # the copies at 3 and 4 are the only ones left across exec.
            reading, writing = os.dup(to_read), os.dup(from_write)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen([executable, f"--user-data-dir={self.profile}", *CHROMIUM_FLAGS],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, close_fds=False, preexec_fn=wire)
        os.close(to_read)
        os.close(from_write)
        self.send_fd = to_write
        self.receive = os.fdopen(from_read, "rb")
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def call(self, method, session=True, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.send_fd, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = self.receive.read1(65536)
                if not chunk:
                    raise AssertionError("Chromium closed the DevTools pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise AssertionError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def open_page(self):
        targets = self.call("Target.getTargets", session=False)["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        target = pages[0]["targetId"] if pages else self.call("Target.createTarget", session=False,
                                                              url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", session=False, targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=1280, height=1000, deviceScaleFactor=1, mobile=False)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_until(self, expression, what, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                value = self.evaluate(expression)
            except AssertionError:
                value = None  # a document still loading
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"the page never showed {what}")

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


ROSTER_NAMES = "Array.from(document.querySelectorAll('#roster tr td:nth-child(2)')).map(td => td.firstChild.textContent)"
# How many pixels of the map carry each roster row's colour.
MAP_PIXELS = """(() => {
  const c = document.getElementById('map'), g = c.getContext('2d');
  const data = g.getImageData(0, 0, c.width, c.height).data;
  const rows = Array.from(document.querySelectorAll('#roster tr td:nth-child(2)'));
  return rows.map(td => {
    const m = /rgb\\((\\d+), (\\d+), (\\d+)\\)/.exec(getComputedStyle(td).color);
    let n = 0;
    for (let i = 0; i < data.length; i += 4)
      if (Math.abs(data[i] - m[1]) < 8 && Math.abs(data[i + 1] - m[2]) < 8 && Math.abs(data[i + 2] - m[3]) < 8) ++n;
    return n;
  });
})()"""


def main():
    server, bot, screenshot = sys.argv[1:4]
    chromium = shutil.which("chromium")
    if chromium is None:
        print("browser_check: Chromium is missing")
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    room = Room(server, bot)
    browser = None
    try:
        room.bot("--name", "Ann", "--start", "1", "--walk")
        room.server.wait_for(r"Host: Ann")
        room.bot("--name", "Bob", "--walk")
        cid = room.bot("--name", "Cid", "--bind", "127.0.0.2", "--walk")
        cid_id = room.server.wait_for(r"Joined: Cid \(id=(\d+)\)").group(1)

        browser = Browser(chromium)
        browser.open_page()
        browser.call("Page.navigate", url=f"http://127.0.0.1:{room.web}/#token={room.token}")
        names = browser.wait_until(f"(() => {{ const n = {ROSTER_NAMES}; return n.length === 3 ? n : null; }})()",
                                   "three players in the roster")
        assert sorted(names) == ["Ann", "Bob", "Cid"], names
        # The token left the address bar and stays with the tab.
        assert browser.evaluate("location.hash") == "", browser.evaluate("location.href")
        assert browser.evaluate("sessionStorage.getItem('korvaToken')") == room.token
        # Each player is drawn on the map in its roster colour, trail and all.
        pixels = browser.wait_until(f"(() => {{ const p = {MAP_PIXELS}; return p.every(n => n > 20) ? p : null; }})()",
                                    "every player on the map")
        # Chat arrives by itself.
        room.bot("--name", "Dee", "--say", "hello from the browser test")
        browser.wait_until("document.getElementById('chat').textContent.includes('hello from the browser test')",
                           "the chat line")
        browser.wait_until("document.getElementById('events').textContent.includes('Joined: Dee')", "Dee's join line")
        browser.wait_until("document.querySelectorAll('#cPlayers').length === 1", "the charts")
        time.sleep(1.5)  # a second sample on the charts, for the picture
        png = base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"])
        with open(screenshot, "wb") as f:
            f.write(png)

        # Kick Cid with its button.
        browser.evaluate(f"document.querySelector('#roster tr[data-id=\"{cid_id}\"] button[data-action=kick]').click()")
        browser.wait_until(f"!document.querySelector('#roster tr[data-id=\"{cid_id}\"]')", "Cid leaving the roster")
        room.server.wait_for(rf"Left: Cid \(id={cid_id}\) from 127\.0\.0\.2:\d+ \(kicked\)")
        cid.wait_for(r"\[Cid\] Connection to the room lost", 15)
        browser.wait_until("document.getElementById('events').textContent.includes('(kicked)')", "the kick's line")

        # Without the token the page asks for it and shows nothing of the room.
        browser.evaluate("sessionStorage.clear(); location.replace('/'); true")
        browser.wait_until("!document.getElementById('login').hidden", "the token form")
        assert browser.evaluate("document.getElementById('room').hidden") is True
        browser.evaluate(f"document.getElementById('tokenInput').value = '{room.token}';"
                         "document.getElementById('loginForm').requestSubmit(); true")
        browser.wait_until(f"{ROSTER_NAMES}.length === 3", "the roster after typing the token")
        print(f"browser_check: map pixels per player {pixels}; screenshot {screenshot}")
        print("browser_check: 1 passed, 0 failed")
    finally:
        if browser:
            browser.close()
        room.close()


if __name__ == "__main__":
    main()

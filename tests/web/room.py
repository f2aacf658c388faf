"""A KRVServer with its web side and krvbot players, started for a test over loopback."""
import os
import re
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A child process whose output is collected line by line as it comes."""

    def __init__(self, args):
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.out = ""
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self.out += line

    def wait_for(self, pattern, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            with self._lock:
                found = re.search(pattern, self.out)
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError(f"no {pattern!r} within {seconds} s in:\n{self.out}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class Room:
    def __init__(self, server, bot, token=None):
        self.bot_path = bot
        self.udp = free_udp_port()
        self.folder = tempfile.mkdtemp(prefix="korva-web-")
        args = [server, "--port", str(self.udp), "--web", "127.0.0.1:0"]
        if token:
            path = os.path.join(self.folder, "token")
            with open(path, "w") as f:
                f.write(token + "\n")
            args += ["--web-token-file", path]
        self.server = Program(args)
        self.bots = []
        found = self.server.wait_for(r"Web page: http://127\.0\.0\.1:(\d+)/(?:#token=([0-9a-f]{64}))?")
        self.web = int(found.group(1))
        self.token = token or found.group(2)

    def bot(self, *args):
        b = Program([self.bot_path, *args, f"127.0.0.1:{self.udp}"])
        self.bots.append(b)
        return b

    def get(self, path, token=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.web}{path}")
        request.add_header("Authorization", "Bearer " + (token or self.token))
        try:
            with urllib.request.urlopen(request, timeout=5) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def close(self):
        for b in self.bots:
            b.stop()
        self.server.stop()

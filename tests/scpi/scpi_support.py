"""Running vlcr-scpi under the simulator for a test, and talking to it over raw sockets.

Every server gets its own simulator state directory and configuration, listens on 127.0.0.1
port 0, and is stopped with SIGTERM; every wait is bounded in time."""

import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

VLCR_SIM = os.environ.get("VLCR_SIM", "vlcr-sim")
VLCR_SCPI = os.environ.get("VLCR_SCPI", "vlcr-scpi")
VLCR_TOOL = os.environ.get("VLCR_TOOL", "vlcr")
TIMEOUT = 10.0

CONFIG = """\
# One board with two quiet channels for the vlcr-scpi tests.
{
DeviceName:String:SCPI0
Device:String:{kind}
FileNode:String:/dev/vlcr-scpi0
Minor:0
DeviceID:3
BoardID:0x2A
DeviceType:1
[Sim]
Channels:2
Seed:5
[Channel0]
Capacitance:String:2.2n
Loss:String:0.001
[Channel1]
Capacitance:String:220n
Loss:String:0.005
}
"""


class Server:
    """vlcr-scpi for one test: `with Server(faults=[...]) as server: server.connect()`."""

    def __init__(self, args=(), faults=(), trace=False, kind="TEST-2CH"):
        self.directory = tempfile.mkdtemp(prefix="vlcr-scpi-")
        self.config = os.path.join(self.directory, "boards.conf")
        with open(self.config, "w") as file:
            file.write(CONFIG.replace("{kind}", kind))
        os.mkdir(os.path.join(self.directory, "state"))
        self.trace = os.path.join(self.directory, "trace.log") if trace else None
        self.args = list(args)
        self.faults = list(faults)
        self.process = None
        self.port = None

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VLCR_SIM", "VLCR_TRACE"))}
        env.update(LANG="C", VLCR_SIM_CONFIG=self.config, VLCR_SIM_STATE_DIR=os.path.join(self.directory, "state"))
        return env

    def sim(self):
        launcher = [VLCR_SIM] + [f"--fault={f}" for f in self.faults]
        return launcher + ([f"--trace={self.trace}"] if self.trace else [])

    def start(self):
        self.process = subprocess.Popen(
            self.sim() + [VLCR_SCPI, "--listen", "127.0.0.1:0"] + self.args,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env())
        ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT)
        line = self.process.stdout.readline().decode() if ready else ""
        if not line.startswith("listening on 127.0.0.1:"):
            self.process.kill()
            _, err = self.process.communicate(timeout=TIMEOUT)
            raise AssertionError(f"vlcr-scpi did not start: {line!r} {err.decode()!r}")
        self.port = int(line.rsplit(":", 1)[1])
        return self

    def stop(self):
        """SIGTERM; returns the exit status and stderr."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            _, err = self.process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
            raise AssertionError("vlcr-scpi did not stop on SIGTERM")
        return self.process.returncode, err.decode()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.stop()
        shutil.rmtree(self.directory, ignore_errors=True)

    def connect(self, source="127.0.0.1"):
        return Client(self.port, source)

    def measured(self, channel):
        """One reading by `vlcr measure` on the same board: capacitance, loss, status."""
        tool = self.vlcr("measure", "SCPI0", str(channel), "--format", "json")
        if tool.returncode != 0:
            raise AssertionError(f"vlcr measure failed: {tool.stderr}")
        (reading,) = json.loads(tool.stdout)["readings"]
        return reading["capacitance_f"], reading["loss"], reading["status"]

    def vlcr(self, *args):
        """The vlcr tool on the same simulated board (while the server does not hold it)."""
        return subprocess.run(self.sim() + [VLCR_TOOL, *args], capture_output=True, text=True,
                              env=self.env(), timeout=TIMEOUT)


class Client:
    def __init__(self, port, source="127.0.0.1"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT,
                                             source_address=(source, 0))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, data):
        self.sock.sendall(data.encode() if isinstance(data, str) else data)

    def line(self, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no response line in {timeout} s (have {self.buffer[:80]!r})")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError(f"closed by the server (have {self.buffer[:80]!r})")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def ask(self, message):
        self.send(message + "\n")
        return self.line()

    def errors(self):
        """Empties the error queue: every entry before `0,"No error"`, bounded."""
        out = []
        for _ in range(40):
            entry = self.ask("SYST:ERR?")
            if entry.startswith("0,"):
                return out
            out.append(entry)
        raise AssertionError(f"error queue does not empty: {out}")

    def error_codes(self):
        return [int(e.split(",", 1)[0]) for e in self.errors()]

    def is_closed(self, timeout=TIMEOUT):
        """True once the server has closed this connection (reading and dropping what it sent)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                if not self.sock.recv(65536):
                    return True
            except (ConnectionResetError, BrokenPipeError):
                return True
            except socket.timeout:
                return False
        return False


class ServerTest(unittest.TestCase):
    def server(self, *args, faults=(), trace=False, kind="TEST-2CH"):
        server = Server(args, faults, trace, kind)
        self.addCleanup(server.__exit__)
        return server.start()

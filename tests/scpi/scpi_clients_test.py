#!/usr/bin/env python3
"""vlcr-scpi driven by clients nobody here wrote: pyvisa with its pure-Python backend
pyvisa-py (as a test engineer's script would open a benchtop meter), and lxi-tools."""

import subprocess
import unittest

import pyvisa

from scpi_support import TIMEOUT, ServerTest
from scpi_server_test import f32


class Pyvisa(ServerTest):
    def test_a_session_as_a_test_script_runs_it(self):
        server = self.server()
        manager = pyvisa.ResourceManager("@py")
        self.addCleanup(manager.close)
        meter = manager.open_resource(f"TCPIP::127.0.0.1::{server.port}::SOCKET",
                                      read_termination="\n", write_termination="\n",
                                      timeout=int(TIMEOUT * 1000))
        self.addCleanup(meter.close)
        self.assertEqual(meter.query("*IDN?").split(","), ["libvlcr", "TEST-2CH", "0", "0"])
        meter.write("*RST")
        meter.write("FREQ 120")
        self.assertEqual(float(meter.query("FREQ?")), 120.0)
        meter.write("FREQ 1KHZ")
        self.assertEqual(meter.query_ascii_values("FREQ?"), [1000.0])
        read = meter.query_ascii_values("READ?")
        meter.write("TRIG:SOUR BUS")
        meter.write("INIT")
        meter.write("*TRG")
        fetched = meter.query_ascii_values("FETC?")
        self.assertEqual(read, fetched)
        meter.write("FREQ 50")
        self.assertEqual(meter.query("SYST:ERR?").split(",")[0], "-222")
        self.assertEqual(meter.query("SYST:ERR?"), '0,"No error"')
        meter.close()
        manager.close()
        self.assertEqual(server.stop()[0], 0)
        expected = server.measured(0)
        self.assertEqual([f32(read[0]), f32(read[1]), int(read[2])],
                         [f32(expected[0]), f32(expected[1]), expected[2]])


class Lxi(ServerTest):
    def lxi(self, command, port, *args):
        return subprocess.run(["lxi", command, "--address", "127.0.0.1", "--port", str(port), "--raw", *args],
                              capture_output=True, text=True, timeout=TIMEOUT * 3)

    def test_scpi_and_benchmark(self):
        server = self.server(kind="VLCR-SIM-2CH")  # described: its identity is the board's
        scpi = self.lxi("scpi", server.port, "*IDN?")
        self.assertEqual(scpi.returncode, 0, scpi.stderr)
        self.assertEqual(scpi.stdout.strip(), "libvlcr,VLCR-SIM-2CH,3-0x2a,0x10000")
        # The benchmark sends *IDN? and counts the answers.
        bench = self.lxi("benchmark", server.port, "--count", "50")
        self.assertEqual(bench.returncode, 0, bench.stdout + bench.stderr)
        self.assertRegex(bench.stdout, r"Result: [0-9.]+ requests/second")


if __name__ == "__main__":
    unittest.main()

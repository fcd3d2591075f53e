"""The Python binding with faults injected into the simulated boards: every reading on SIM0 fails in
ioctl, every reading on SIM1 times out on the board (the rules are given by python/CMakeLists.txt)."""

from __future__ import annotations

import json
import os
import unittest

import vlcr
from sim_support import Trace, open_in_other_process, require_simulator


def setUpModule() -> None:
    require_simulator()
    if "SINGLE_C_MEASURE@SIM0" not in os.environ.get("VLCR_SIM_FAULTS", ""):
        raise unittest.SkipTest("needs the fault rules that python/CMakeLists.txt gives")


class FaultTest(unittest.TestCase):
    def test_failed_readings_raise_their_code(self) -> None:
        # A failed ioctl is the library's own code, a time-out the board's; both arrive alike.
        for name, result in [("SIM0", vlcr.Result.DRIVER_CALL), ("SIM1", vlcr.Result.MEASURE_TIMEOUT)]:
            with self.subTest(name), vlcr.Device(name) as device:
                with self.assertRaises(vlcr.LcrError) as caught:
                    device.channel(0).measure()
                self.assertIs(caught.exception.result, result)
                self.assertEqual(caught.exception.function, "LcrSingleCMeasure")
                self.assertEqual(caught.exception.message, vlcr.error_message(result))
                # The device stays usable after the failed reading.
                self.assertEqual(device.channel(0).frequency, vlcr.Frequency.KHZ1)

    def test_a_failed_reading_unwinding_the_block_closes_the_device(self) -> None:
        trace = Trace()
        with self.assertRaises(vlcr.LcrError):
            with vlcr.Device("SIM0") as device:
                device.channel(1).measure()
        self.assertEqual(trace.count("LCR_IOC_CLOSE"), 1)
        self.assertEqual(open_in_other_process("SIM0"), 0)

    def test_failed_readings_end_a_run_or_come_as_rows_of_their_own(self) -> None:
        import jsonschema  # Debian python3-jsonschema

        schema_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                                   "measurement.schema.json")
        with open(schema_path) as file:
            schema = json.load(file)
        with vlcr.Device("SIM1") as device:
            channel = device.channel(0)
            with self.assertRaises(vlcr.LcrError) as caught:
                next(channel.readings(n=3))
            self.assertIs(caught.exception.result, vlcr.Result.MEASURE_TIMEOUT)
            rows = list(channel.readings(n=2, keep_going=True))
        self.assertEqual([row.round for row in rows], [1, 2])
        for row in rows:
            jsonschema.validate(row.as_json(), schema)
            self.assertEqual((row.error_code, row.error_message, row.capacitance_f, row.loss, row.status),
                             (vlcr.Result.MEASURE_TIMEOUT, vlcr.error_message(vlcr.Result.MEASURE_TIMEOUT),
                              None, None, None))
            self.assertEqual(row.frequency_selector, 1)  # read before the reading failed


if __name__ == "__main__":
    unittest.main()

"""What Python values mean and which are refused, against the simulated boards: the shared table
of value cases (tests/values/cases.json, which the vlcr tool and vlcr.hpp run too), one table of
bad values with the exception and the parameter it names, closed and forked devices, errors
across pickle, reprs, and readings as rows of `vlcr measure`."""

from __future__ import annotations

import ctypes
import gc
import itertools
import json
import math
import os
import pickle
import re
import unittest
from typing import Any, Callable, List, Tuple

import vlcr
from sim_support import Trace, open_in_other_process, require_simulator

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "..", "tests", "values", "cases.json")
SCHEMA = os.path.join(HERE, "..", "..", "docs", "measurement.schema.json")


def setUpModule() -> None:
    require_simulator()


def sent_time(trace: Trace) -> List[int]:
    return [int(m.group(1)) for line in trace.lines("LCR_IOC_SET_START_DELAY")
            for m in [re.search(r" time=(\d+)", line)] if m]


class SharedCasesTest(unittest.TestCase):
    def setUp(self) -> None:
        with open(CASES) as file:
            self.cases = json.load(file)

    def test_delays(self) -> None:
        expected = self.cases["delay_expected"]
        self.assertEqual(expected, vlcr.DELAY_EXPECTED)
        with vlcr.Device("SIM0") as device:
            channel = device.channel(1)
            for row in self.cases["delays"]:
                forms: List[Any] = [float(row["value"])]
                if re.fullmatch(r"-?[0-9]+", row["value"]):
                    forms.append(int(row["value"]))
                for value in forms:
                    with self.subTest(value=value):
                        trace = Trace()
                        if row["tenths"] is None:
                            with self.assertRaises(ValueError) as refused:
                                channel.start_delay = value
                            # The tool's words: "bad value '1048576.1' for start-delay: expected ..."
                            self.assertEqual(str(refused.exception),
                                             f"bad value '{value!r}' for start_delay: expected {expected}")
                            self.assertEqual(sent_time(trace), [])
                            continue
                        try:
                            channel.start_delay = value
                            stored = True
                        except vlcr.LcrError as error:
                            self.assertEqual(error.code, vlcr.Result.TIME)  # the board's own range
                            stored = False
                        self.assertEqual(sent_time(trace), [row["tenths"] & 0xFFFFFFFF])
                        if stored:
                            self.assertEqual(channel.start_delay, row["tenths"] / 10)

    def test_frequency_names(self) -> None:
        for row in self.cases["frequency_names"]:
            with self.subTest(row["name"]):
                self.assertEqual(vlcr.frequency_from_name(row["name"]), row["selector"])
        for row in self.cases["frequency_selectors"]:
            with self.subTest(row["selector"]):
                self.assertEqual(vlcr.frequency_name(row["selector"]), row["shown"])


class BadValuesTest(unittest.TestCase):
    """Each refused before anything is sent, by the exception a Python caller expects, naming the
    parameter as the caller wrote it."""

    def test_bad_values_raise_naming_their_parameter(self) -> None:
        nan, inf = float("nan"), float("inf")
        with vlcr.Device("SIM0") as device:
            ch = device.channel(0)
            cases: List[Tuple[str, Callable[[], object], type, str]] = [
                ("frequency 1.9", lambda: setattr(ch, "frequency", 1.9), TypeError, "frequency"),
                ("frequency '1'", lambda: setattr(ch, "frequency", "1"), TypeError, "frequency"),
                ("frequency True", lambda: setattr(ch, "frequency", True), TypeError, "frequency"),
                ("frequency 65536", lambda: setattr(ch, "frequency", 65536), ValueError, "frequency"),
                ("circuit 1.0", lambda: setattr(ch, "circuit", 1.0), TypeError, "circuit"),
                ("level '2'", lambda: setattr(ch, "level", "2"), TypeError, "level"),
                ("level 65536", lambda: setattr(ch, "level", 0x10000), ValueError, "level"),
                ("range -1", lambda: setattr(ch, "range", -1), ValueError, "range"),
                ("trigger_sync 'false'", lambda: setattr(ch, "trigger_sync", "false"), TypeError, "trigger_sync"),
                ("trigger_sync 1", lambda: setattr(ch, "trigger_sync", 1), TypeError, "trigger_sync"),
                ("correction enable 'yes'", lambda: ch.set_correction_enabled(0, "yes"), TypeError, "enable"),
                ("correction value '1'", lambda: ch.set_correction_values(0, "1", 1.0, 0), TypeError, "value1"),
                ("start_delay nan", lambda: setattr(ch, "start_delay", nan), ValueError, "start_delay"),
                ("signal_output_delay -inf", lambda: setattr(ch, "signal_output_delay", -inf), ValueError,
                 "signal_output_delay"),
                ("start_delay 1e300", lambda: setattr(ch, "start_delay", 1e300), ValueError, "start_delay"),
                ("start_delay '0.7'", lambda: setattr(ch, "start_delay", "0.7"), TypeError, "start_delay"),
                ("speed 5", lambda: setattr(ch, "speed", 5), TypeError, "speed"),
                ("average count 2**32", lambda: setattr(ch, "speed", (0, 1 << 32)), ValueError, "average_count"),
                ("channel -1", lambda: device.channel(-1), ValueError, "number"),
                ("channel '0'", lambda: device.channel("0"), TypeError, "number"),
                ("byte 256", lambda: device.out_b(1, 0, 256), ValueError, "data"),
                ("info value -1", lambda: device.device_info(0, -1), ValueError, "param1"),
                ("name with NUL", lambda: vlcr.Device("SIM0\x00junk"), ValueError, "name"),
                ("name None", lambda: vlcr.Device(None), TypeError, "name"),  # type: ignore[arg-type]
                ("name bytes", lambda: vlcr.Device(b"SIM0"), TypeError, "name"),  # type: ignore[arg-type]
                ("code 2**64 + 5", lambda: vlcr.error_message(2**64 + 5), ValueError, "code"),
                ("code -2**63 - 1", lambda: vlcr.error_message(-2**63 - 1), ValueError, "code"),
                ("code '5'", lambda: vlcr.error_message("5"), TypeError, "code"),  # type: ignore[arg-type]
                ("readings interval nan", lambda: next(ch.readings(1, interval=nan)), ValueError, "interval"),
            ]
            trace = Trace()
            for what, call, exception, parameter in cases:
                with self.subTest(what):
                    with self.assertRaises(exception) as raised:
                        call()
                    self.assertIs(type(raised.exception), exception)
                    self.assertRegex(str(raised.exception), rf"\b{parameter}\b")
            self.assertEqual(trace.lines(), [], "a refused value reached the board")
            self.assertEqual(ch.level, 2)  # the board kept its default

    def test_a_closed_device_says_so(self) -> None:
        device = vlcr.Device("SIM0")
        channel = device.channel(0)
        device.close()
        trace = Trace()
        for call in (channel.measure, device.reset, lambda: channel.level, lambda: device.channel_count):
            with self.assertRaisesRegex(vlcr.DeviceClosedError, "'SIM0' is closed"):
                call()
        self.assertEqual(trace.lines(), [])
        device.close()  # closing again does nothing


class ForkTest(unittest.TestCase):
    def test_a_forked_child_leaves_the_parents_device_open(self) -> None:
        device = vlcr.Device("SIM0")
        trace = Trace()
        child = os.fork()
        if child == 0:  # the child: close() is refused, and collecting the object sends nothing
            status = 1
            try:
                device.close()
            except vlcr.NotOwnerError:
                status = 0
            del device
            gc.collect()
            os._exit(status)
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(trace.lines("LCR_IOC_CLOSE", pid=child), [])
        self.assertEqual(open_in_other_process("SIM0"), vlcr.Result.OTHER_PROCESS)
        self.assertEqual(device.channel_count, 4)
        device.close()
        self.assertEqual(open_in_other_process("SIM0"), 0)


class ShownAndCarriedTest(unittest.TestCase):
    def test_lcr_error_survives_pickle(self) -> None:
        with vlcr.Device("SIM0") as device:
            with self.assertRaises(vlcr.LcrError) as raised:
                device.channel(0).level = 9
        back = pickle.loads(pickle.dumps(raised.exception))
        self.assertIs(type(back), vlcr.LcrError)
        self.assertEqual((back.code, back.function, back.message, str(back)),
                         (raised.exception.code, "LcrSetLevel", raised.exception.message, str(raised.exception)))

    def test_reprs_show_float32_values_shortest(self) -> None:
        with vlcr.Device("SIM0") as device:
            device.reset()
            reading = device.channel(0).measure()
        self.assertIn("capacitance=2.2e-09,", repr(reading))  # not 2.1999999599842113e-09
        self.assertEqual(repr(vlcr.CorrectionValues(0.10000000149011612, -0.0)),
                         "CorrectionValues(value1=0.1, value2=-0.0)")
        # What a repr shows reads back as the very float32.
        shown = dict(part.split("=") for part in repr(reading)[len("Measurement("):-1].split(", "))
        self.assertEqual(ctypes.c_float(float(shown["capacitance"])).value, reading.capacitance)
        self.assertEqual(ctypes.c_float(float(shown["loss"])).value, reading.loss)


class ReadingsTest(unittest.TestCase):
    def test_readings_are_rows_of_vlcr_measure_taken_one_at_a_time(self) -> None:
        import jsonschema  # Debian python3-jsonschema

        with open(SCHEMA) as file:
            schema = json.load(file)
        with vlcr.Device("SIM0") as device:
            device.reset()
            channel = device.channel(0)
            trace = Trace()
            rows = channel.readings()  # no count: as many as the caller takes
            self.assertEqual(trace.count("LCR_IOC_SINGLE_C_MEASURE"), 0, "nothing is taken before asked")
            taken = list(itertools.islice(rows, 3))
            self.assertEqual(trace.count("LCR_IOC_SINGLE_C_MEASURE"), 3)
            counted = list(channel.readings(n=2, interval=0.01))
        for row in taken + counted:
            jsonschema.validate(row.as_json(), schema)
        self.assertEqual([row.round for row in taken], [1, 2, 3])
        self.assertEqual([row.round for row in counted], [1, 2])
        self.assertGreaterEqual(counted[1].elapsed_s, 0.01)
        first = taken[0]
        self.assertEqual((first.device, first.channel, first.frequency_selector, first.frequency_hz,
                          first.status, first.error_code, first.error_message), ("SIM0", 0, 1, 1000.0, 0, 0, None))
        self.assertTrue(math.isclose(first.capacitance_f or 0, 2.2e-9, rel_tol=1e-3))
        self.assertEqual(list(vlcr.Reading._fields), [name for name in schema["required"] if name != "type"])


if __name__ == "__main__":
    unittest.main()

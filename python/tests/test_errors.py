"""Result codes raised as vlcr.LcrError with their code and the library's message, and devices
closed however a `with` block is left, against the simulated boards."""

from __future__ import annotations

import gc
import os
import unittest
from typing import Callable

import vlcr
from sim_support import Trace, open_in_other_process, require_simulator


def setUpModule() -> None:
    require_simulator()


class English(unittest.TestCase):
    """Runs with LANG=C, so that the messages are the English ones."""

    def setUp(self) -> None:
        saved = os.environ.get("LANG")
        os.environ["LANG"] = "C"
        self.addCleanup(lambda: os.environ.pop("LANG") if saved is None else os.environ.update(LANG=saved))


def correction_values_at_10_khz(device: vlcr.Device) -> None:
    device.channel(0).frequency = 2
    device.channel(0).set_correction_values(0, 1.0, 1.0, 0)


# (what, call on an open SIM0, code, C function, English message)
ERROR_CASES: list = [
    ("undeclared name", lambda d: vlcr.Device("NO-SUCH-BOARD"), vlcr.Result.UNREGISTERED_NAME, "LcrInit",
     "Device name which isn't registered in setting file is specified."),
    ("channel the board lacks", lambda d: d.channel(4).level, vlcr.Result.CHANNEL, "LcrGetLevel",
     "Channel No is out of the settable range."),
    ("unknown frequency", lambda d: setattr(d.channel(0), "frequency", 4), vlcr.Result.FREQUENCY,
     "LcrSetFrequency", "Frequency is out of the settable range."),
    ("average count 0", lambda d: setattr(d.channel(0), "speed", (0, 0)), vlcr.Result.AVERAGE_COUNT,
     "LcrSetSpeed", "AverageCount is out of the settable range."),
    ("negative delay", lambda d: setattr(d.channel(0), "start_delay", -1.0), vlcr.Result.TIME,
     "LcrSetStartDelay", "Time is out of the settable range."),
    ("correction values at 10 kHz", correction_values_at_10_khz, vlcr.Result.FREQUENCY_SELECTOR,
     "LcrSetCorrectionValue", "Undefined error code(-1)"),
    ("read-only register bank", lambda d: d.out_b(0, 0, 1), vlcr.Result.UNSUPPORTED, "LcrOutB",
     "This function can't be used by this device."),
    ("unknown information type", lambda d: d.device_info(9), vlcr.Result.INFO_TYPE,
     "LcrGetCurrentDeviceInfo", "Infomation type is invalid."),
]


class ErrorTest(English):
    def test_result_codes_raise_lcr_error_with_code_function_and_message(self) -> None:
        for what, call, result, function, message in ERROR_CASES:
            with self.subTest(what), vlcr.Device("SIM0") as device:
                with self.assertRaises(vlcr.LcrError) as caught:
                    call(device)
                error = caught.exception
                self.assertEqual(error.code, int(result))
                self.assertIs(error.result, result)
                self.assertEqual(error.function, function)
                self.assertEqual(error.message, message)
                self.assertEqual(error.message, vlcr.error_message(result))
                self.assertEqual(str(error), f"{function}: {message} ({int(result)})")

    def test_message_follows_the_locale_at_each_call(self) -> None:
        with vlcr.Device("SIM1") as device:
            os.environ["LANG"] = "ja_JP.UTF-8"
            with self.assertRaises(vlcr.LcrError) as caught:
                device.channel(2).measure()
            self.assertEqual(caught.exception.message, "チャネル番号が指定可能範囲外です。")
            os.environ["LANG"] = "C"
            self.assertEqual(vlcr.error_message(vlcr.Result.CHANNEL), "Channel No is out of the settable range.")

    def test_an_unknown_code_keeps_its_number(self) -> None:
        error = vlcr.LcrError(123456, "LcrSomething")
        self.assertEqual(error.result, 123456)
        self.assertEqual(error.message, "Undefined error code(123456)")


class ClosingTest(English):
    def assert_closed_after(self, leave: Callable[[vlcr.Device], None], exception: type) -> None:
        trace = Trace()
        with self.assertRaises(exception):
            with vlcr.Device("SIM0") as device:
                self.assertEqual(open_in_other_process("SIM0"), vlcr.Result.OTHER_PROCESS)
                leave(device)
        self.assertFalse(device.is_open)
        self.assertEqual(trace.count("LCR_IOC_CLOSE"), 1)
        self.assertEqual(open_in_other_process("SIM0"), 0)
        with vlcr.Device("SIM0") as reopened:
            self.assertEqual(reopened.channel_count, 4)
        self.assertEqual(trace.count("LCR_IOC_OPEN"), 2)

    def test_lcr_error_leaving_the_block_closes_the_device(self) -> None:
        def refused_level(device: vlcr.Device) -> None:
            device.channel(0).level = 99
        self.assert_closed_after(refused_level, vlcr.LcrError)

    def test_any_exception_leaving_the_block_closes_the_device(self) -> None:
        def fail(device: vlcr.Device) -> None:
            raise KeyError("the application's own")
        self.assert_closed_after(fail, KeyError)

    def test_openings_of_one_name_share_the_board(self) -> None:
        with vlcr.Device("SIM0") as outer:
            inner = vlcr.Device("SIM0")
            self.assertEqual(inner.id, outer.id)
            inner.close()
            inner.close()  # a second close does nothing
            self.assertEqual(inner.id, -1)
            self.assertEqual(open_in_other_process("SIM0"), vlcr.Result.OTHER_PROCESS)
            self.assertEqual(outer.channel_count, 4)
        self.assertEqual(open_in_other_process("SIM0"), 0)

    def test_a_device_never_closed_is_closed_when_collected(self) -> None:
        device = vlcr.Device("SIM1")
        self.assertEqual(open_in_other_process("SIM1"), vlcr.Result.OTHER_PROCESS)
        del device
        gc.collect()
        self.assertEqual(open_in_other_process("SIM1"), 0)


if __name__ == "__main__":
    unittest.main()

"""Settings, readings, registers and device information through the Python binding, against the
simulated boards of the default configuration (SIM0: 4 channels, SIM1: 2)."""

from __future__ import annotations

import ctypes
import math
import os
import struct
import unittest
from unittest import mock

import vlcr
from sim_support import Trace, require_simulator


def setUpModule() -> None:
    require_simulator()


def bits(value: float) -> int:
    return struct.unpack("<I", struct.pack("<f", value))[0]


class DevicesTest(unittest.TestCase):
    def test_devices_lists_the_declared_boards_in_order(self) -> None:
        trace = Trace()
        self.assertEqual(vlcr.devices(), [vlcr.DeviceEntry("SIM0", "VLCR-SIM-4CH"),
                                          vlcr.DeviceEntry("SIM1", "VLCR-SIM-2CH")])
        self.assertEqual(trace.count("LCR_IOC_OPEN"), 0, "listing opens nothing")

    def test_channel_count_and_channels(self) -> None:
        entries = vlcr.devices()
        with vlcr.Device(entries[0]) as sim0, vlcr.Device("SIM1") as sim1:
            self.assertEqual(sim0.channel_count, 4)
            self.assertEqual(sim1.channel_count, 2)
            self.assertEqual([ch.number for ch in sim1.channels()], [0, 1])
            self.assertNotEqual(sim0.id, sim1.id)
            self.assertGreaterEqual(sim0.id, 10)


class SettingsTest(unittest.TestCase):
    def setUp(self) -> None:
        self.device = vlcr.Device("SIM0")
        self.addCleanup(self.device.close)
        self.device.reset()

    # (property, value set, value read back)
    ROUND_TRIPS = [
        ("frequency", vlcr.Frequency.HZ120, vlcr.Frequency.HZ120),
        ("frequency", 3, 3),  # a selector of the board's own comes back as a plain int
        ("level", 0, 0),
        ("speed", (2, 256), vlcr.Speed(2, 256)),
        ("circuit", 1, 1),
        ("range", 8, 8),
        ("start_delay", 2.5, 2.5),
        ("signal_output_delay", 0.7, 0.7),  # 7 tenths, where the nearest float32 would store 6
        ("trigger_sync", True, True),
    ]

    def test_settings_round_trip_on_their_channel(self) -> None:
        channel = self.device.channel(2)
        untouched = self.device.channel(1)
        defaults = {name: getattr(untouched, name) for name, _, _ in self.ROUND_TRIPS}
        for name, value, expected in self.ROUND_TRIPS:
            with self.subTest(setting=name, value=value):
                setattr(channel, name, value)
                # Read through another opening: the value lives on the board, not in the object.
                with vlcr.Device("SIM0") as again:
                    back = getattr(again.channel(2), name)
                self.assertEqual(back, expected)
                self.assertIs(type(back), type(expected))
                self.assertEqual(getattr(untouched, name), defaults[name])

    def test_contact_check_and_reset(self) -> None:
        channel = self.device.channel(3)
        channel.contact_check = 1
        self.assertEqual(channel.contact_check, 1)
        self.assertEqual(self.device.channel(0).contact_check, 0)
        self.device.reset()
        self.assertEqual(channel.contact_check, 0)

    def test_corrections(self) -> None:
        channel = self.device.channel(1)
        channel.set_correction_enabled(2, True)
        self.assertTrue(channel.correction_enabled(2))
        self.assertFalse(channel.correction_enabled(0))
        channel.set_correction_values(0, 1.25e-12, -0.0, 1)
        values = channel.correction_values(0, 1)
        self.assertIsInstance(values, vlcr.CorrectionValues)
        self.assertEqual(bits(values.value1), bits(1.25e-12))
        self.assertEqual(math.copysign(1.0, values.value2), -1.0)  # -0.0 keeps its sign
        channel.run_correction(0)


class MeasureTest(unittest.TestCase):
    def test_measure_returns_the_librarys_reading(self) -> None:
        lib = vlcr._library.library()
        with vlcr.Device("SIM0") as device:
            device.reset()
            for number, farads in [(0, 2.2e-9), (1, 220e-9), (3, 47e-6)]:
                with self.subTest(channel=number):
                    reading = device.channel(number).measure()
                    self.assertIsInstance(reading, vlcr.Measurement)
                    c, d, s = ctypes.c_float(), ctypes.c_float(), ctypes.c_int32()
                    self.assertEqual(lib.LcrSingleCMeasure(device.id, number, ctypes.byref(c),
                                                           ctypes.byref(d), ctypes.byref(s)), 0)
                    # SIM0 has no noise: the same reading again, field for field.
                    self.assertEqual(reading, (c.value, d.value, s.value))
                    self.assertEqual(reading.status, 0)
                    self.assertAlmostEqual(reading.capacitance / farads, 1.0, delta=1e-3)
                    self.assertGreater(reading.loss, 0.0)


class RegistersTest(unittest.TestCase):
    def test_registers_and_device_information(self) -> None:
        with vlcr.Device("SIM0") as device:
            device.out_w(1, 0x10, 0xBEEF)
            self.assertEqual(device.in_w(1, 0x10), 0xBEEF)
            self.assertEqual(device.in_b(1, 0x10), 0xEF)  # little-endian, as the bus
            device.out_b(1, 0x12, 0xFF)
            device.out_d(1, 0x20, 0x89ABCDEF)
            self.assertEqual(device.in_d(1, 0x10), 0x00FFBEEF)
            self.assertEqual(device.in_d(1, 0x20), 0x89ABCDEF)
            self.assertEqual(device.device_info(0), vlcr.DeviceInfo(1, 0x10, 4))
            device.channel(1).frequency = vlcr.Frequency.HZ120
            self.assertEqual(device.device_info(2, 1)[:2], (1, 120))

    def test_identity_where_the_description_names_it(self) -> None:
        boards = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "boards")
        with mock.patch.dict(os.environ, {"VLCR_BOARDS_PATH": boards}), vlcr.Device("SIM0") as device:
            description = device.description
            assert description is not None and description.identity and description.firmware
            self.assertEqual(description.identity.text(device.information(description.identity)),
                             "DeviceID 1, BoardID 0x10")
            self.assertEqual(description.firmware.field(device.information(description.firmware)), "0x10000")


if __name__ == "__main__":
    unittest.main()

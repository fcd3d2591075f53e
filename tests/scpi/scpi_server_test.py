#!/usr/bin/env python3
"""vlcr-scpi run under the simulator and driven over raw sockets: the protocol, the board's
commands and trigger model, the library's errors as SCPI errors, several clients, the bounds
that keep a hostile client from hurting the others, and SIGTERM."""

import json
import os
import select
import socket
import struct
import subprocess
import time
import unittest

import jsonschema

from scpi_support import TIMEOUT, VLCR_TOOL, Client, ServerTest

SCHEMA_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "measurement.schema.json")
with open(SCHEMA_FILE) as schema_file:
    ROW = jsonschema.Draft202012Validator(json.load(schema_file))

NO_ERROR = '0,"No error"'


def f32(value):
    return struct.unpack("f", struct.pack("f", float(value)))[0]


class Protocol(ServerTest):
    def test_identity_version_and_the_status_byte(self):
        with self.server().connect() as c:
            # No description says which device information is the board's identity: 0 for unknown.
            self.assertEqual(c.ask("*IDN?"), "libvlcr,TEST-2CH,0,0")
            self.assertEqual(c.ask("syst:vers?"), "1999.0")
            self.assertEqual(c.ask("SYST:ERR?"), NO_ERROR)
            self.assertEqual(c.ask("*ESR?"), "0")
            c.send("FREQ 7\n")                    # an execution error: EXE (16), EAV in the STB (4)
            self.assertEqual(c.ask("*ESE 16;*ESE?;*STB?"), "16;36")
            self.assertEqual(c.ask("*ESR?;*ESR?"), "16;0")
            c.send("*CLS\n")
            self.assertEqual(c.ask("*STB?;SYST:ERR?"), "0;" + NO_ERROR)
            self.assertEqual(c.ask("*OPC;*ESR?;*OPC?"), "1;1")

    def test_messages_split_across_packets_and_several_in_one(self):
        with self.server().connect() as c:
            for byte in b"*IDN?\n":
                c.send(bytes([byte]))
                time.sleep(0.005)
            self.assertTrue(c.line().startswith("libvlcr,"))
            c.send("SYST:VERS?\n*OPC?\r\nINST 1;INST?\n")
            self.assertEqual([c.line(), c.line(), c.line()], ["1999.0", "1", "1"])

    def test_compound_messages_answer_on_one_line_and_keep_the_path(self):
        with self.server().connect() as c:
            self.assertEqual(c.ask(":SOUR:FREQ 120;FREQ?;:INST 1;INST?;*ESE 4;*ESE?;:INST?"), "120;1;4;1")

    def test_no_query_after_the_identity_in_one_message(self):
        # *IDN? answers arbitrary text, which only the line's end terminates: a query behind it
        # is not run (-440, a query error), a command behind it is.
        with self.server().connect() as c:
            identity = "libvlcr,TEST-2CH,0,0"
            self.assertEqual(c.ask("INST?;*IDN?;INST 1;INST?;*ESR?"), "0;" + identity)
            self.assertEqual(c.ask("INST?;*ESR?"), "1;4")
            self.assertEqual(c.error_codes(), [-440, -440])
            self.assertEqual(c.ask("*IDN?"), identity)      # alone, or last, it is answered
            self.assertEqual(c.ask("SYST:ERR?;*IDN?"), NO_ERROR + ";" + identity)

    def test_errors_in_order_and_what_they_stop(self):
        with self.server().connect() as c:
            # An unknown header ends its message; an execution error does not.
            self.assertEqual(c.ask("FREQ 5000;INST 1;INST?"), "1")
            c.send("BOGUS;INST 0\n")
            self.assertEqual(c.ask("INST?"), "1")
            c.send("FREQ 1 Hz 2\n")
            c.send("FREQ 1KV\n")
            c.send("*ESE\n")
            c.send("*ESE 1,2\n")
            c.send("TRIG:SOUR NOWHERE\n")
            self.assertEqual(c.error_codes(), [-222, -113, -103, -131, -109, -108, -224])
            self.assertEqual(c.ask("*ESR?"), str(32 + 16))

    def test_a_full_queue_ends_in_overflow(self):
        with self.server().connect() as c:
            c.send("BOGUS\n" * 40)
            codes = c.error_codes()
            self.assertEqual(len(codes), 32)
            self.assertEqual(codes[-1], -350)
            self.assertEqual(set(codes[:-1]), {-113})


class Board(ServerTest):
    def test_frequency_in_hertz_with_units_and_limits(self):
        with self.server().connect() as c:
            self.assertEqual(c.ask("FREQ?"), "1000")
            for setting, expected in [("120", "120"), ("1KHZ", "1000"), ("0.12 khz", "120"),
                                      ("MAX", "1000"), ("MIN", "120"), ("1.0E3HZ", "1000")]:
                self.assertEqual(c.ask(f"SOUR:FREQ:CW {setting};:FREQ?"), expected, setting)
            self.assertEqual(c.ask("FREQ? MIN;FREQ? MAX"), "120;1000")
            c.send("FREQ 1200\nFREQ 999\nFREQ 10 s\n")
            self.assertEqual(c.error_codes(), [-222, -222, -131])
            self.assertEqual(c.ask("FREQ?"), "1000")

    def test_a_selector_without_a_known_frequency_is_reported_not_invented(self):
        with self.server().connect() as c:
            c.send("VLCR:FREQ:SEL 2\n")
            self.assertEqual(c.ask("VLCR:FREQ:SEL?"), "2")
            c.send("FREQ?\n")
            (entry,) = c.errors()
            self.assertTrue(entry.startswith('-300,"Device-specific error; frequency selector 2 '), entry)

    def test_read_matches_vlcr_measure(self):
        server = self.server()
        with server.connect() as c:
            readings = [c.ask("INST 1;:READ?"), c.ask("INST 0;:READ?")]
        self.assertEqual(server.stop()[0], 0)
        for channel, reading in zip([1, 0], readings):
            capacitance, loss, status = reading.split(",")
            expected = server.measured(channel)
            self.assertEqual((f32(capacitance), f32(loss), int(status)),
                             (f32(expected[0]), f32(expected[1]), expected[2]))

    def test_trigger_model(self):
        with self.server().connect() as c:
            reading = c.ask("READ?")
            c.send("*RST;FETC?\n")                       # nothing taken since the reset
            c.send("TRIG:SOUR BUS;*TRG\n")               # not armed
            c.send("INIT;TRIG:SOUR HOLD;:INIT;*TRG\n")    # HOLD takes no bus trigger
            self.assertEqual(c.error_codes(), [-230, -211, -211])
            self.assertEqual(c.ask("TRIG:SOUR?;:STAT:OPER:COND?"), "HOLD;32")  # waiting for a trigger
            self.assertEqual(c.ask("TRIG;:STAT:OPER:COND?;:FETC?"), "0;" + reading)
            self.assertEqual(c.ask("TRIG:SOUR BUS;:INIT;*TRG;:FETC:IMP:FORM?"), reading)
            self.assertEqual(c.ask("TRIG:SOUR INT;:INIT;:FETC?"), reading)  # internal: INIT measures
            # A setting changed since makes the reading stale, on every client.
            with Client(c.sock.getpeername()[1]) as other:
                other.send("VLCR:LEV 1\n")
                self.assertEqual(other.ask("*OPC?"), "1")
            c.send("FETC?\n")
            self.assertEqual(c.error_codes(), [-230])
            # FETC? is per channel: channel 1 has no reading of its own.
            c.send("INST 1;:FETC?\n")
            self.assertEqual(c.error_codes(), [-230])

    def test_a_script_for_a_benchtop_meter_runs_unchanged(self):
        with self.server().connect() as c:
            c.send("*RST\n*CLS\nFREQ 1000\nTRIG:SOUR BUS\n")
            c.send("INIT\n*TRG\n")
            capacitance, loss, status = c.ask("FETC?").split(",")
            self.assertAlmostEqual(float(capacitance), 2.2e-9, delta=1e-12)
            self.assertEqual(int(status), 0)
            self.assertEqual(c.ask("SYST:ERR?"), NO_ERROR)

    def test_board_node_settings_round_trip(self):
        with self.server().connect() as c:
            for command, value in [("VLCR:LEV", "1"), ("VLCR:CIRC", "1"), ("VLCR:RANG", "4"),
                                   ("VLCR:SPE", "2,8"), ("VLCR:DEL:STAR", "2.5"), ("VLCR:DEL:OUTP", "0.7"),
                                   ("VLCR:TRIG:SYNC", "1"), ("VLCR:CONT", "0")]:
                self.assertEqual(c.ask(f"{command} {value};{command.split(':')[-1]}?"), value, command)
            self.assertEqual(c.ask("VLCR:CORR:STAT 0,ON;STAT? 0;:VLCR:CHAN:COUN?"), "1;2")
            self.assertEqual(c.ask("VLCR:CORR:DATA 1,0,0.25,-1;DATA? 1,0"), "2.5E-01,-1E+00")
            self.assertEqual(c.ask("VLCR:INFO? 0"), "3,42,2")
            self.assertEqual(c.ask("SYST:ERR?"), NO_ERROR)

    def test_register_writes_need_the_option(self):
        with self.server().connect() as c:
            self.assertEqual(c.ask("VLCR:REG? W,0,0"), "3")       # the DeviceID
            c.send("VLCR:REG B,1,0,7\n")
            self.assertEqual(c.error_codes(), [-203])
            self.assertEqual(c.ask("VLCR:REG? B,1,0"), "0")
        with self.server("--allow-register-writes").connect() as c:
            self.assertEqual(c.ask("VLCR:REG D,1,4,305419896;REG? D,1,4;REG? B,1,4"), "305419896;120")

    def test_a_reading_the_board_flags_is_questionable(self):
        # Range 8 is below 1.5 ohm: the 2.2 nF of channel 0 lies above it (status 1), the 220 nF
        # of channel 1 too. Each flagged reading latches the event; a good one clears the
        # condition; the enabled event reaches the status byte (8) and the service request (64).
        with self.server().connect() as c:
            self.assertEqual(c.ask("STAT:QUES:ENAB 512;*SRE 8;:READ?;:STAT:QUES:COND?;*STB?").split(";")[1:],
                             ["0", "0"])
            self.assertEqual(c.ask("VLCR:RANG 8;:READ?").split(",")[2], "1")
            self.assertEqual(c.ask("STAT:QUES:COND?;*STB?;:STAT:QUES?;:STAT:QUES?"), "512;72;512;0")
            self.assertEqual(c.ask("READ?;:STAT:QUES?;:INST 1;:VLCR:RANG 8;:READ?;:STAT:QUES?").split(";")[1::2],
                             ["512", "512"])   # flagged again after a flagged one, on another channel
            self.assertEqual(c.ask("VLCR:RANG 0;:READ?;:STAT:QUES:COND?;:STAT:QUES?").split(";")[1:], ["0", "0"])
            self.assertEqual(c.ask("VLCR:RANG 8;:TRIG:SOUR BUS;:INIT;*TRG;:STAT:QUES:COND?"), "512")
            self.assertEqual(c.ask("*RST;:STAT:QUES:COND?;:STAT:QUES?;:STAT:QUES:ENAB?"), "0;512;512")
            self.assertEqual(c.ask("*CLS;:STAT:PRES;:STAT:QUES?;:STAT:QUES:ENAB?;*STB?"), "0;0;0")
            self.assertEqual(c.ask("SYST:ERR?"), NO_ERROR)

    def test_library_errors_become_scpi_errors_with_their_message_and_code(self):
        with self.server().connect() as c:
            c.send("VLCR:LEV 9\n")                       # the board refuses the value: out of range
            c.send("VLCR:CONT 1;RANG 3\n")               # refused while the contact check is on
            c.send("INST 1;:VLCR:FREQ:SEL 3;:VLCR:CORR:DATA? 0,0\n")  # no correction data there
            errors = c.errors()
            self.assertEqual([int(e.split(",")[0]) for e in errors], [-222, -221, -222])
            self.assertIn("LcrSetLevel: ", errors[0])
            self.assertTrue(errors[0].endswith('(20102)"'), errors[0])
            self.assertTrue(errors[1].endswith('(20118)"'), errors[1])
            self.assertTrue(errors[2].endswith('(20101)"'), errors[2])


class Described(ServerTest):
    """A board whose kind has a description (boards/vlcr-sim.board): the standard headers for
    what it gives meaning to, in its units; a kind without one serves none of them."""

    def test_physical_headers_follow_the_description(self):
        with self.server(kind="VLCR-SIM-2CH").connect() as c:
            self.assertEqual(c.ask("FREQ 10KHZ;FREQ?;:VLCR:FREQ:SEL?"), "10000;2")
            self.assertEqual(c.ask("FREQ? MAX;FREQ? MIN;:FREQ 100KHZ;FREQ?"), "1e+05;120;1e+05")
            self.assertEqual(c.ask("VOLT 500MV;VOLT?;:VLCR:LEV?"), "0.5;1")
            self.assertEqual(c.ask("FUNC:IMP CPD;IMP?;:VLCR:CIRC?"), "CPD;1")
            self.assertEqual(c.ask("TRIG:DEL 2.5MS;DEL?;:VLCR:DEL:STAR?"), "0.0025;2.5")
            c.send("FREQ 5KHZ\nVOLT 0.7\n")
            self.assertEqual(c.error_codes(), [-222, -222])

    def test_identity_and_corrections_follow_the_description(self):
        with self.server(kind="VLCR-SIM-2CH").connect() as c:
            # Device information 0 (DeviceID 3, BoardID 0x2A) and 1 (the firmware), as it says.
            self.assertEqual(c.ask("*IDN?"), "libvlcr,VLCR-SIM-2CH,3-0x2a,0x10000")
            c.send("*RST\n")
            self.assertEqual(c.ask("CORR:OPEN:STAT?;:CORR:SHOR:STAT?"), "0;0")
            c.send("CORR:OPEN\n:SENS:CORR:SHOR:EXEC\n")   # running a correction turns it on
            self.assertEqual(c.ask("CORR:OPEN:STAT?;:CORR:SHOR:STAT?;:VLCR:CORR:STAT? 0;STAT? 1"), "1;1;1;1")
            c.send("CORR:OPEN:STAT OFF;:CORR:SHOR:STAT 0\n")
            self.assertEqual(c.ask("VLCR:CORR:STAT? 0;STAT? 1;STAT? 2"), "0;0;0")   # load untouched
            c.send("INST 1;:CORR:SHOR:STAT ON\n")               # per channel, as every setting
            self.assertEqual(c.ask("VLCR:CORR:STAT? 1;:INST 0;:CORR:SHOR:STAT?"), "1;0")
            self.assertEqual(c.ask("SYST:ERR?"), NO_ERROR)

    def test_without_a_description_only_the_board_node_serves_them(self):
        with self.server().connect() as c:
            c.send("VOLT 1\nFUNC:IMP CPD\nTRIG:DEL?\nCORR:OPEN\nCORR:SHOR:STAT?\n")
            errors = c.errors()
            self.assertEqual([int(e.split(",")[0]) for e in errors], [-113] * 5)
            self.assertIn("no board description gives TEST-2CH levels in volts", errors[0])
            self.assertIn("no board description of TEST-2CH names a correction type 'open'", errors[3])
            c.send("FREQ 10KHZ\n")                      # the library knows 120 Hz and 1 kHz only
            self.assertEqual(c.error_codes(), [-222])


class Faults(ServerTest):
    def test_driver_faults_reach_the_client(self):
        server = self.server(faults=["SINGLE_C_MEASURE ioctl call=1",
                                     "SINGLE_C_MEASURE result=LCR_E_MEASURE_TIMEOUT call=2",
                                     "SET_FREQUENCY result=LCR_E_FREQUENCY"])
        with server.connect() as c:
            c.send("READ?\nREAD?\nFREQ 120\n")
            errors = c.errors()
            self.assertEqual([int(e.split(",")[0]) for e in errors], [-240, -240, -222])
            self.assertTrue(errors[0].endswith('(10002)"'), errors[0])
            self.assertTrue(errors[1].endswith('(20117)"'), errors[1])
            self.assertRegex(c.ask("READ?"), r"^2\.2E-09,")  # the third reading goes through

    def test_a_failed_frequency_query_leaves_the_reading_and_says_nothing(self):
        # The library answers a reading whose frequency it could not ask with its loss as the
        # board gave it, and reports success: nothing the server sees tells the two apart, so
        # the reading is answered and nothing is questionable.
        with self.server(faults=["GET_FREQUENCY ioctl"]).connect() as c:
            self.assertEqual(c.ask("READ?;:STAT:QUES:COND?;*ESR?"), "2.2E-09,1E-03,0;0;0")

    def test_a_board_that_does_not_open_stops_the_server_with_the_library_message(self):
        from scpi_support import Server
        server = Server(faults=["OPEN result=LCR_E_OTHER_PROCESS"])
        self.addCleanup(server.__exit__)
        with self.assertRaises(AssertionError) as refused:
            server.start()
        self.assertIn("cannot open SCPI0", str(refused.exception))
        self.assertIn("(20003)", str(refused.exception))
        self.assertEqual(server.process.returncode, 1)


class Clients(ServerTest):
    def test_two_clients_have_their_own_channel_and_queue(self):
        server = self.server()
        with server.connect() as a, server.connect() as b:
            a.send("INST 1\nBOGUS\n")
            self.assertEqual(b.ask("INST?;SYST:ERR?"), "0;" + NO_ERROR)
            self.assertEqual(a.ask("INST?"), "1")
            self.assertEqual(a.error_codes(), [-113])
            # Settings are the board's: one client's frequency is the other's.
            self.assertEqual(a.ask("INST 0;:FREQ 120;*OPC?"), "1")
            self.assertEqual(b.ask("FREQ?"), "120")

    def test_the_lock(self):
        server = self.server()
        with server.connect() as a, server.connect() as b:
            self.assertEqual(a.ask("SYST:LOCK:REQ?"), "1")
            self.assertEqual(b.ask("SYST:LOCK:REQ?;OWN?"), "0;OTHER")
            b.send("FREQ 120\nREAD?\nSYST:LOCK:REL\n")
            self.assertEqual(b.ask("*IDN?").split(",")[0], "libvlcr")   # what is not the board still answers
            self.assertEqual(b.error_codes(), [-221, -221, -221])
            self.assertEqual(a.ask("FREQ 120;FREQ?;:SYST:LOCK:OWN?"), "120;THIS")
            self.assertEqual(a.ask("SYST:LOCK:REL;*OPC?"), "1")   # done before b asks
            self.assertEqual(b.ask("SYST:LOCK:REQ?"), "1")
            with server.connect() as c:
                self.assertEqual(c.ask("SYST:LOCK:REQ?"), "0")
                b.close()                                    # the holder goes: the lock goes with it
                deadline = time.monotonic() + 5
                while c.ask("SYST:LOCK:REQ?") != "1":
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)

    def test_a_slow_reading_holds_up_no_other_client(self):
        server = self.server(faults=["SINGLE_C_MEASURE delay=1500 call=1"])
        with server.connect() as slow, server.connect() as other:
            slow.send("READ?\n")
            time.sleep(0.1)  # let the reading start
            with server.connect() as late:             # a new client connects and is answered
                self.assertTrue(late.ask("*IDN?").startswith("libvlcr,"))
            self.assertEqual(other.ask("SYST:ERR?;*IDN?").split(";")[0], NO_ERROR)
            slow.sock.settimeout(0)
            with self.assertRaises(BlockingIOError):     # the reading is still running
                slow.sock.recv(1)
            self.assertRegex(slow.line(), r"^2\.2E-09,")

    def test_a_disconnect_in_the_middle_of_a_query_loses_nothing_for_others(self):
        server = self.server(faults=["SINGLE_C_MEASURE delay=300"])
        with server.connect() as other:
            for _ in range(3):
                gone = server.connect()
                gone.send("READ?;READ?\nFREQ 120\n")
                gone.close()
            self.assertRegex(other.ask("READ?"), r"^2\.2E-09,")
            self.assertEqual(other.ask("SYST:ERR?"), NO_ERROR)


class Bounds(ServerTest):
    def test_an_over_long_message_is_too_much_data_and_skipped(self):
        with self.server().connect() as c:
            c.send("*IDN?;" * 20000 + "\n")                   # 120 kB in one message
            self.assertEqual(c.ask("INST 1;INST?"), "1")
            c.send("FREQ " + "1" * 70000)                     # and one arriving in pieces
            c.send("0\nINST 0\n")
            self.assertEqual(c.ask("INST?"), "0")
            self.assertEqual(c.error_codes(), [-223, -223])
            self.assertEqual(c.ask("FREQ?"), "1000")

    def test_a_client_that_stops_reading_is_dropped(self):
        server = self.server()
        with server.connect() as stuck, server.connect() as other:
            stuck.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            # A send waits while the server works through the queries before it; on two loaded
            # cores that outlasted the usual bound, which is here only to keep a hang short.
            stuck.sock.settimeout(60)
            line = "*IDN?\n" * 10000                          # about 330 kB of answers each
            # 60 MB in all, more than the kernel's buffers on both sides could ever hold, so that
            # a slow server cannot let every send through before it drops the client.
            sends, sent = 1000, 0
            deadline = time.monotonic() + 60
            try:
                while sent < sends and time.monotonic() < deadline:
                    stuck.send(line)
                    sent += 1
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.assertTrue(stuck.is_closed())
            self.assertLess(sent, sends)
            self.assertTrue(other.ask("*IDN?").startswith("libvlcr,"))

    def test_idle_clients_time_out(self):
        # Readings take 1.5 s here: a client waiting for its own is not idle.
        server = self.server("--idle-timeout", "1", faults=["SINGLE_C_MEASURE delay=1500"])
        # The reading client is asked again as soon as its answer comes: from then on its
        # silence counts, and a slow machine must not make the test its cause.
        with server.connect() as idle, server.connect() as busy, server.connect() as reading:
            reading.send("READ?\n")
            deadline = time.monotonic() + TIMEOUT
            while not select.select([reading.sock], [], [], 0.2)[0]:
                self.assertLess(time.monotonic(), deadline)
                self.assertEqual(busy.ask("*OPC?"), "1")
            self.assertRegex(reading.line(), r"^2\.2E-09,")
            self.assertEqual(reading.ask("*OPC?"), "1")
            self.assertTrue(idle.is_closed())
            self.assertEqual(busy.ask("*OPC?"), "1")

    def test_clients_beyond_the_limit_are_refused(self):
        server = self.server("--max-clients", "2")
        with server.connect() as a, server.connect() as b:
            self.assertEqual(a.ask("*OPC?") + b.ask("*OPC?"), "11")
            with server.connect() as c:
                self.assertTrue(c.is_closed())
        # A place is free again once the server has seen a and b go, which may come a moment
        # after a new client is accepted.
        deadline = time.monotonic() + TIMEOUT
        while True:
            with server.connect() as again:
                try:
                    self.assertEqual(again.ask("*OPC?"), "1")
                    break
                except ConnectionError:
                    self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)

    def test_addresses_outside_allow_are_closed_at_once(self):
        server = self.server("--allow", "127.0.0.1/32")
        with server.connect(source="127.0.0.2") as outsider:
            self.assertTrue(outsider.is_closed())
        with server.connect() as insider:
            self.assertEqual(insider.ask("*OPC?"), "1")


class Connect(ServerTest):
    """vlcr --connect: get, set and measure through the server that holds the board."""

    def test_get_set_and_measure_through_the_server(self):
        server = self.server(kind="VLCR-SIM-2CH")
        connect = ["--connect", f"127.0.0.1:{server.port}"]
        local = server.vlcr("get", "SCPI0", "0")
        self.assertEqual(local.returncode, 1)                       # the server holds the board
        self.assertIn("(error 20003)", local.stderr)
        self.assertIn("vlcr --connect HOST:PORT", local.stderr)
        done = server.vlcr(*connect, "set", "SCPI0", "1", "frequency=120Hz", "level=500mV", "average=4",
                           "start-delay=2.5")
        self.assertEqual(done.returncode, 0, done.stderr)
        with server.connect() as c:
            self.assertEqual(c.ask("INST 1;:FREQ?;VOLT?;:VLCR:SPE?;DEL:STAR?"), "120;0.5;1,4;2.5")
        got = server.vlcr(*connect, "get", "SCPI0", "1")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn("level          1  (0.5 V)", got.stdout)
        self.assertIn("average        4", got.stdout)
        refused = server.vlcr(*connect, "set", "SCPI0", "1", "range=9")
        self.assertEqual(refused.returncode, 1)
        self.assertIn('-222,"Data out of range; LcrSetRange: ', refused.stderr)
        measured = server.vlcr(*connect, "measure", "SCPI0", "0,1", "-n", "2", "--format", "csv")
        self.assertEqual(measured.returncode, 0, measured.stderr)
        rows = [line.split(",") for line in measured.stdout.splitlines() if not line.startswith(("#", "time_utc"))]
        self.assertEqual([(r[2], r[4], r[5]) for r in rows],
                         [("1", "0", "1000.0"), ("1", "1", "120.0"), ("2", "0", "1000.0"), ("2", "1", "120.0")])
        self.assertEqual(float(rows[0][7]), float("2.2e-09"))
        other = server.vlcr(*connect, "info", "SCPI0")
        self.assertEqual(other.returncode, 2)
        self.assertIn("info does not go through --connect", other.stderr)

    def jsonl(self, path):
        with open(path) as file:
            lines = [json.loads(line) for line in file]
        for row in lines:
            if row["type"] == "reading":
                ROW.validate(row)
        return lines

    def test_measure_logs_as_it_does_locally(self):
        # The second reading fails on the board: with --keep-going it is a row with the
        # library's code and the server's error, and the run goes on; without, it ends the run
        # after writing it, and the output is still whole.
        server = self.server(kind="VLCR-SIM-2CH", faults=["SINGLE_C_MEASURE result=LCR_E_MEASURE_TIMEOUT call=2",
                                                          "SINGLE_C_MEASURE result=LCR_E_MEASURE_TIMEOUT from=6"])
        connect = ["--connect", f"127.0.0.1:{server.port}"]
        log = os.path.join(server.directory, "log.jsonl")
        kept = server.vlcr(*connect, "measure", "SCPI0", "0,1", "-n", "2", "--keep-going", "--format", "jsonl",
                           "-o", log)
        self.assertEqual(kept.returncode, 1, kept.stderr)
        self.assertIn("1 of 4 readings failed", kept.stderr)
        run, *readings, end = self.jsonl(log)
        self.assertEqual(run["library"]["server"], f"127.0.0.1:{server.port}")
        (device,) = run["devices"]
        self.assertEqual((device["name"], device["kind"], device["channels"]), ("SCPI0", "VLCR-SIM-2CH", 2))
        self.assertEqual([c["channel"] for c in device["channel_settings"]], [0, 1])
        self.assertEqual(device["channel_settings"][1]["settings"]["level_v"], 1.0)
        self.assertEqual([c["type"] for c in device["channel_settings"][0]["corrections"]], [0, 1, 2])
        self.assertEqual([(r["round"], r["channel"], r["error_code"]) for r in readings],
                         [(1, 0, 0), (1, 1, 20117), (2, 0, 0), (2, 1, 0)])
        self.assertTrue(readings[1]["error_message"].startswith('-240,"Hardware error; LcrSingleCMeasure: '))
        self.assertEqual((end["reason"], end["readings"], end["failed"]), ("count", 4, 1))

        # Readings 6 and later fail: --max-errors 2 ends the run at the second of them.
        stopped = server.vlcr(*connect, "measure", "SCPI0", "0", "-n", "9", "--duration", "30", "--max-errors", "2",
                              "--format", "csv")
        self.assertEqual(stopped.returncode, 1, stopped.stderr)
        self.assertIn("measuring SCPI0 channel 0 (round 3): the 2 failed reading: -240,", stopped.stderr)
        rows = [line.split(",") for line in stopped.stdout.splitlines() if line.startswith("20")]
        self.assertEqual([r[10] for r in rows], ["0", "20117", "20117"])
        self.assertIn("reason=max-errors", stopped.stdout.splitlines()[-1])

    def test_a_failed_reading_or_a_lost_server_ends_the_run_with_whole_output(self):
        server = self.server(faults=["SINGLE_C_MEASURE result=LCR_E_MEASURE_STOPPED call=2"])
        connect = ["--connect", f"127.0.0.1:{server.port}"]
        failed = server.vlcr(*connect, "measure", "SCPI0", "1", "-n", "5", "--format", "json")
        self.assertEqual(failed.returncode, 1)
        self.assertRegex(failed.stderr, r'measuring SCPI0 channel 1 \(round 2\): -240,".*\(20116\)"')
        document = json.loads(failed.stdout)
        self.assertEqual([r["error_code"] for r in document["readings"]], [0, 20116])
        self.assertEqual(document["end"]["reason"], "error")

        log = os.path.join(server.directory, "endless.jsonl")
        endless = subprocess.Popen(server.sim() + [VLCR_TOOL, *connect, "measure", "SCPI0", "0", "-n", "0",
                                                   "--interval", "0.05", "--format", "jsonl", "-o", log],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=server.env())
        self.addCleanup(lambda: endless.poll() is None and endless.kill())
        deadline = time.monotonic() + TIMEOUT
        while not (os.path.exists(log) and len(self.jsonl(log)) >= 3):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        self.assertEqual(server.stop()[0], 0)
        _, err = endless.communicate(timeout=TIMEOUT)
        self.assertEqual(endless.returncode, 1)
        self.assertIn("the server closed the connection", err)
        lines = self.jsonl(log)
        self.assertEqual(lines[-1]["type"], "end")
        self.assertEqual(lines[-1]["reason"], "error")

    def test_what_a_server_cannot_take_is_refused_before_anything_is_measured(self):
        server = self.server()
        connect = ["--connect", f"127.0.0.1:{server.port}"]
        for args, status, message in [
                (["SCPI0", "0", "SCPI1", "0"], 2, "a vlcr-scpi server serves one board"),
                (["SCPI0", "0,2"], 1, f"channel 2: the board of 127.0.0.1:{server.port} has channels 0 to 1")]:
            refused = server.vlcr(*connect, "measure", *args, "--format", "jsonl")
            self.assertEqual((refused.returncode, refused.stdout), (status, ""), refused.stderr)
            self.assertIn(message, refused.stderr)
        got = server.vlcr(*connect, "get", "SCPI0", "7")
        self.assertEqual(got.returncode, 1)
        self.assertIn("channel 7: the board of", got.stderr)
        with server.connect() as c:
            self.assertEqual(c.ask("*ESR?;READ?;*IDN?").split(";")[0], "0")   # nothing was refused on the server


class Shutdown(ServerTest):
    def test_sigterm_closes_the_device_and_exits_0(self):
        server = self.server(trace=True)
        with server.connect() as c:
            self.assertEqual(c.ask("FREQ 120;*OPC?"), "1")
            status, err = server.stop()
        self.assertEqual(status, 0, err)
        with open(server.trace) as file:
            trace = file.read()
        self.assertIn("LCR_IOC_CLOSE", trace)
        self.assertLess(trace.index("LCR_IOC_SET_FREQUENCY"), trace.index("LCR_IOC_CLOSE"))

    def test_sigterm_as_soon_as_it_says_it_listens_is_a_clean_stop(self):
        # Whoever waits for the line may stop it at once; a stop that early once killed it
        # (status -15, the device left open) about one time in three.
        for attempt in range(20):
            with self.subTest(attempt=attempt):
                status, err = self.server().stop()
                self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()

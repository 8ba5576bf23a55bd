"""The trackers and peer trackers as one registry: who holds which film, told
by announces, logins, reports, removes and logouts, forgotten on time-outs;
the peer-list answers in the wire's byte orders; the answer switches kept.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import json
import os
import socket
import tempfile
import unittest
import urllib.request
import zlib

from vmtestbed import scramble
from vmtestbed.context import Context
from vmtestbed.services.control import ControlService
from vmtestbed.services.peer_tracker import PeerTrackerService
from vmtestbed.services.tracker import TrackerService
from vmtestbed.services.tracker_registry import SwarmRegistry, describe, entry_from_announce

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "vmtestbed", "fixtures")
TIMEOUT_S = 10  # a bound on a lost datagram only; every answer comes at once

HASH_A = bytes(range(1, 21))
HASH_B = bytes(range(101, 121))


def peer_id(n):
    return bytes([n]) * 20


def announce(pid, hash_bytes, public_ip=b"\0\0\0\0", public_port=0, local_port=0, third_port=0,
             nat_type=0, nat_info=0):
    m = bytearray(b"0" * 84)
    m[4:8] = (84).to_bytes(4, "big")
    m[8:12] = b"\x00\x01\x00\x03"
    m[12:14] = (1).to_bytes(2, "big")
    m[16:36] = hash_bytes
    m[36:40] = bytes(4)
    m[40:60] = pid
    m[60:64] = public_ip
    m[64:68] = bytes([192, 168, 0, 9])
    m[68:70] = public_port.to_bytes(2, "big")
    m[70:72] = local_port.to_bytes(2, "big")
    m[72:74] = third_port.to_bytes(2, "big")
    m[74] = nat_type
    m[75] = 0x88
    m[80:82] = nat_info.to_bytes(2, "big")
    m[82:84] = b"\x80\x00"
    return bytes(m)


def ptv(kind, pid, body=b""):
    """A peer-tracker message as the kernel sends it (covered length by kind)."""
    m = bytearray(16) + pid + body
    m[4:8] = len(m).to_bytes(4, "big")
    m[8:10] = kind.to_bytes(2, "big")
    m[10:12] = (1).to_bytes(2, "big")
    covered = {7: 60, 8: 36, 9: 36, 10: 16, 11: 40}[kind]
    return scramble.scramble(bytes(m), covered)


def login_body(public_port=0, local_port=0):
    return (bytes(4) + bytes([192, 168, 0, 7]) + public_port.to_bytes(2, "big") + local_port.to_bytes(2, "big")
            + public_port.to_bytes(2, "big") + bytes([3, 0x88]) + bytes(4) + bytes(4))


def report_body(*hashes):
    return len(hashes).to_bytes(4, "big") + b"".join(h + (500).to_bytes(2, "big") + bytes(2) for h in hashes)


def remove_body(*hashes):
    return len(hashes).to_bytes(4, "big") + b"".join(hashes)


def peer_entries(reply):
    """The 37-byte entries of a peer-list reply (inflated when compressed)."""
    covered, m = scramble.unscramble(reply)
    assert covered and m[8:12] == b"\x00\x71\x00\x02", m[:16].hex()
    word = int.from_bytes(m[30:32], "big")
    count, body = word & 0x7FFF, m[32:]
    if word & 0x8000:
        body = zlib.decompress(body)
    return [body[37 * i:37 * (i + 1)] for i in range(count)]


class FakeClock:
    def __init__(self):
        self.t = 1000.0

    def __call__(self):
        return self.t


class Registry(unittest.TestCase):
    """The registry alone, on a clock the test moves."""

    def setUp(self):
        self.clock = FakeClock()
        self.reg = SwarmRegistry(expire_s=30, clock=self.clock)

    def entry(self, n, port):
        return entry_from_announce(announce(peer_id(n), HASH_A, third_port=port), "127.0.0.1")

    def ids(self, hash_bytes, asker=None):
        return [e[:20] for e in self.reg.peers_for(hash_bytes, asker=asker)]

    def test_each_announcer_gets_the_others_of_its_hash_newest_first(self):
        for n in (1, 2, 3):
            self.reg.announce(peer_id(n), HASH_A, self.entry(n, 7000 + n))
            self.clock.t += 1
        self.reg.announce(peer_id(4), HASH_B, self.entry(4, 7004))
        self.assertEqual([peer_id(3), peer_id(1)], self.ids(HASH_A, asker=peer_id(2)))
        self.assertEqual([peer_id(3), peer_id(2), peer_id(1)], self.ids(HASH_A))
        self.assertEqual([], self.ids(HASH_B, asker=peer_id(4)))

    def test_announces_expire_unless_repeated(self):
        self.reg.announce(peer_id(1), HASH_A, self.entry(1, 1))
        self.reg.announce(peer_id(2), HASH_A, self.entry(2, 2))
        self.clock.t += 20
        self.reg.announce(peer_id(2), HASH_A, self.entry(2, 2))
        self.clock.t += 11  # 31 s after the first announce, 11 s after the second
        self.assertEqual([peer_id(2)], self.ids(HASH_A))
        self.assertEqual([], self.reg.snapshot(HASH_B))
        self.assertEqual(1, len(self.reg.snapshot()))

    def test_peer_tracker_login_reports_removes_and_logout(self):
        login = self.entry(5, 5)
        self.reg.login(peer_id(5), login, timeout_s=60)
        self.assertEqual([], self.ids(HASH_A))  # logged in, nothing reported yet
        self.assertTrue(self.reg.report(peer_id(5), [HASH_A, HASH_B]))
        self.assertEqual([peer_id(5)], self.ids(HASH_A))
        self.reg.remove(peer_id(5), [HASH_A])
        self.assertEqual([], self.ids(HASH_A))
        self.assertEqual([peer_id(5)], self.ids(HASH_B))
        self.reg.announce(peer_id(5), HASH_A, login)
        self.reg.logout(peer_id(5))  # a logout forgets announces too
        self.assertEqual([], self.ids(HASH_A) + self.ids(HASH_B))
        self.assertFalse(self.reg.heard(peer_id(5)))
        self.assertFalse(self.reg.report(peer_id(9), [HASH_A]))

    def test_a_silent_login_takes_the_peer_out_within_its_time_out(self):
        self.reg.login(peer_id(6), self.entry(6, 6), timeout_s=3)
        self.reg.report(peer_id(6), [HASH_A])
        self.reg.announce(peer_id(6), HASH_A, self.entry(6, 6))
        self.clock.t += 2.5
        self.assertTrue(self.reg.heard(peer_id(6)))
        self.clock.t += 2.9
        self.assertEqual([peer_id(6)], self.ids(HASH_A))
        self.clock.t += 0.2  # 3.1 s after the last heartbeat
        self.assertEqual([], self.ids(HASH_A))
        self.assertFalse(self.reg.heard(peer_id(6)))


class Servers(unittest.TestCase):
    """Both trackers and the peer tracker on real sockets, one registry."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.ctx = Context(state_dir=self.dir.name, fixtures_dir=FIXTURES,
                           config={"peer_tracker": {"timeout": 60, "interval": 30}})
        self.services = [TrackerService(), PeerTrackerService(), ControlService()]
        for s in self.services:
            self.ctx.ports.update(s.start(self.ctx))
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.settimeout(TIMEOUT_S)
        self.sock.bind(("127.0.0.1", 0))

    def tearDown(self):
        self.sock.close()
        for s in reversed(self.services):
            s.stop()
        self.ctx.received.close()
        self.dir.cleanup()

    def ask(self, service, message, covered=None):
        self.sock.sendto(scramble.scramble(message, covered or len(message)) if covered != 0 else message,
                         ("127.0.0.1", self.ctx.ports[service]))
        return self.sock.recvfrom(65536)[0]

    def ask_ptv(self, message, service="peer_tracker"):
        self.sock.sendto(message, ("127.0.0.1", self.ctx.ports[service]))
        covered, m = scramble.unscramble(self.sock.recvfrom(65536)[0])
        self.assertTrue(covered)
        return int.from_bytes(m[8:10], "big"), m

    def control(self, path, body=None, method=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.ctx.ports["control"], path),
                                         data=body, method=method)
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT_S) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read())

    def test_announce_answers_the_other_announcers_in_wire_byte_orders(self):
        first = announce(peer_id(1), HASH_A, public_port=40001, local_port=40002, third_port=40003,
                         nat_type=3, nat_info=0xFFFE)
        self.assertEqual([], peer_entries(self.ask("tracker", first)))
        second = announce(peer_id(2), HASH_A, public_ip=bytes([10, 1, 2, 3]), third_port=51000)
        entries = peer_entries(self.ask("tracker", second))
        self.assertEqual(1, len(entries))
        # Every number as the announce carried it, the third port swapped;
        # no public address: the source's.
        self.assertEqual({"peer_id": peer_id(1).hex().upper(), "public_ip": "127.0.0.1", "local_ip": "192.168.0.9",
                          "public_port": 40001, "local_port": 40002, "third_port": 0x439C, "nat_info": 0xFFFE,
                          "nat_type": 3}, describe(entries[0]))
        # 40003 little-endian: the kernel reads it big-endian and then swaps it.
        self.assertEqual(bytes([0x43, 0x9C]), entries[0][32:34])
        # The first asks again: now it gets the second, and the other tracker answers the same.
        self.assertEqual([peer_id(2)], [e[:20] for e in peer_entries(self.ask("tracker", first))])
        self.assertEqual("10.1.2.3", describe(peer_entries(self.ask("tracker", first))[0])["public_ip"])
        line = self.ctx.received.get("tracker").wait_for("peers=" + peer_id(2).hex().upper(), 1, 1, self.ctx.stop_event)
        self.assertIsNotNone(line)
        status, body = self.control("/control/swarm?hash=" + HASH_A.hex())
        self.assertEqual(200, status)
        self.assertEqual({peer_id(1).hex().upper(), peer_id(2).hex().upper()}, {p["peer_id"] for p in body})
        self.assertEqual(400, self.control("/control/swarm?hash=12")[0])
        self.assertEqual([], self.control("/control/swarm?hash=" + HASH_B.hex())[1])

    def test_answer_switches_still_apply(self):
        self.ask("tracker", announce(peer_id(1), HASH_A, third_port=1))
        cases = [({"kind": "compressed"}, [peer_id(1)]),
                 ({"kind": "empty"}, []),
                 ({"kind": "fixture"}, [bytes.fromhex("0102030405060708090A0B0C0D0E0F1011121314"),
                                        bytes.fromhex("A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4")])]
        for rule, expected in cases:
            with self.subTest(rule=rule):
                status, _ = self.control("/answers/tracker", json.dumps(dict(rule, times=1)).encode())
                self.assertEqual(200, status)
                reply = self.ask("tracker", announce(peer_id(2), HASH_A))
                self.assertEqual(expected, [e[:20] for e in peer_entries(reply)])
        # A failure answer registers nobody.
        self.control("/answers/tracker", json.dumps({"kind": "failure", "times": 1}).encode())
        self.ask("tracker", announce(peer_id(3), HASH_A))
        self.assertNotIn(peer_id(3).hex().upper(), {p["peer_id"] for p in self.control("/control/swarm")[1]})

    def test_peer_tracker_reports_reach_the_tracker_answers_and_a_logout_clears_them(self):
        code, m = self.ask_ptv(ptv(8, peer_id(7)))
        self.assertEqual(137, code)  # a heartbeat before any login: log in again
        code, m = self.ask_ptv(ptv(7, peer_id(7), login_body(public_port=41000, local_port=41001)))
        self.assertEqual((135, 60, 30), (code, int.from_bytes(m[16:18], "big"), int.from_bytes(m[18:20], "big")))
        self.assertEqual(136, self.ask_ptv(ptv(8, peer_id(7)))[0])
        code, m = self.ask_ptv(ptv(10, peer_id(7), report_body(HASH_A, HASH_B)))
        self.assertEqual((138, 2), (code, int.from_bytes(m[16:20], "big")))
        entries = peer_entries(self.ask("tracker", announce(peer_id(1), HASH_A)))
        self.assertEqual(1, len(entries))
        self.assertEqual({"peer_id": peer_id(7).hex().upper(), "public_ip": "127.0.0.1", "local_ip": "192.168.0.7",
                          "public_port": 41000, "local_port": 41001, "third_port": 0x28A0, "nat_info": 0,
                          "nat_type": 3}, describe(entries[0]))
        code, m = self.ask_ptv(ptv(11, peer_id(7), remove_body(HASH_A)))
        self.assertEqual((139, 1), (code, int.from_bytes(m[16:20], "big")))
        self.assertEqual([], peer_entries(self.ask("tracker", announce(peer_id(1), HASH_A))))
        self.assertEqual(1, len(peer_entries(self.ask("tracker", announce(peer_id(1), HASH_B)))))
        self.assertEqual(137, self.ask_ptv(ptv(9, peer_id(7)))[0])
        self.assertEqual([], peer_entries(self.ask("tracker", announce(peer_id(1), HASH_B))))
        self.assertEqual(137, self.ask_ptv(ptv(10, peer_id(7), report_body(HASH_A)))[0])

    def test_a_tracker_answers_peer_tracker_messages_into_the_same_registry(self):
        code, _ = self.ask_ptv(ptv(7, peer_id(8), login_body(public_port=42000)), service="tracker")
        self.assertEqual(135, code)
        self.assertEqual(138, self.ask_ptv(ptv(10, peer_id(8), report_body(HASH_A)), service="tracker")[0])
        self.assertEqual([peer_id(8)], [e[:20] for e in peer_entries(self.ask("tracker", announce(peer_id(1), HASH_A)))])
        lines = self.ctx.received.get("peer_tracker").wait_for("\ttracker\tudp\tlogin\t", 1, 1, self.ctx.stop_event)
        self.assertIsNotNone(lines)
        self.assertNotIn("\tbad\t", open(os.path.join(self.dir.name, "received", "tracker.log")).read())


if __name__ == "__main__":
    unittest.main()

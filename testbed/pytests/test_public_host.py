"""Stand-ins that name their own address in an answer (the agent bootstrap's
redirect, the tracker list) name the one configured as "host": where kernels
in other network namespaces reach them; 127.0.0.1 without it.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import os
import socket
import tempfile
import unittest

from vmtestbed import agentheader, scramble
from vmtestbed.context import Context
from vmtestbed.services.agent_server import AgentBootstrapService, AgentServerService, message
from vmtestbed.services.tracker import header
from vmtestbed.services.tracker_locator import TrackerLocatorService

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "vmtestbed", "fixtures")
TIMEOUT_S = 10  # a bound on a lost datagram only


class PublicHost(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.settimeout(TIMEOUT_S)
        self.services = []
        self.ctx = None

    def tearDown(self):
        self.stop()
        self.sock.close()
        self.dir.cleanup()

    def start(self, config):
        self.ctx = Context(state_dir=self.dir.name, fixtures_dir=FIXTURES, config=config)
        self.ctx.ports.update({"tracker": 40001, "tracker2": 40002})  # the locator only names them
        for s in (AgentServerService(), AgentBootstrapService(), TrackerLocatorService()):
            self.ctx.ports.update(s.start(self.ctx))
            self.services.append(s)

    def stop(self):
        for s in reversed(self.services):
            s.stop()
        self.services = []
        if self.ctx is not None:
            self.ctx.received.close()
            self.ctx = None

    def redirect_address(self):
        login = bytes(range(20)) + bytes(8)  # peer id, local address and port, the rest
        self.sock.sendto(message(288, login), ("127.0.0.1", self.ctx.ports["agent_bootstrap"]))
        covered, m = agentheader.unscramble(self.sock.recvfrom(4096)[0])
        self.assertTrue(covered)
        self.assertEqual(401, int.from_bytes(m[8:10], "big"))
        return socket.inet_ntoa(m[16:20]), int.from_bytes(m[22:24], "big")

    def tracker_addresses(self):
        self.sock.sendto(scramble.scramble(bytes(header(32, 1, 16)), 16),
                         ("127.0.0.1", self.ctx.ports["tracker_locator"]))
        covered, m = scramble.unscramble(self.sock.recvfrom(4096)[0])
        self.assertTrue(covered)
        count = m[17] >> 4
        return [(socket.inet_ntoa(m[20 + 8 * i:24 + 8 * i]), int.from_bytes(m[24 + 8 * i:26 + 8 * i], "big"))
                for i in range(count)]

    def test_the_redirect_and_the_tracker_list_name_the_configured_host(self):
        for host in (None, "198.51.100.1"):
            with self.subTest(host=host):
                self.start({} if host is None else {"agent_bootstrap": {"host": host},
                                                    "tracker_locator": {"host": host}})
                want = host or "127.0.0.1"
                self.assertEqual((want, self.ctx.ports["agent_server"]), self.redirect_address())
                self.assertEqual([(want, 40001), (want, 40002)], self.tracker_addresses())
                self.stop()

    def test_a_bad_host_or_an_unknown_field_stops_the_start(self):
        for config in ({"tracker_locator": {"host": "not-an-address"}},
                       {"agent_bootstrap": {"host": "300.1.1.1"}},
                       {"agent_bootstrap": {"retry": 3}}):
            with self.subTest(config=config):
                with self.assertRaises((ValueError, OSError)):
                    self.start(config)
                self.stop()


if __name__ == "__main__":
    unittest.main()

"""Ports kept from one run to the next (vmtestbed --keep-ports): the same
ports again for one state folder, a taken port replaced and reported.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import os
import socket
import tempfile
import unittest

from vmtestbed.portplan import PortPlan, local_port_range_start


def write_atomically(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def start(state, services, busy=()):
    """One "run": each service binds its sockets (kinds) to port 0 under the plan."""
    plan = PortPlan(state)
    plan.install()
    sockets = {}
    try:
        for name, kinds in services:
            plan.begin(name)
            for i, kind in enumerate(kinds):
                s = socket.socket(socket.AF_INET, kind)
                s.bind(("127.0.0.1", 0))
                if kind == socket.SOCK_STREAM:
                    s.listen()
                sockets["%s#%d" % (name, i)] = s
            plan.end()
        # Not planned: binds outside begin/end and binds to a chosen port.
        free = socket.socket()
        free.bind(("127.0.0.1", 0))
        sockets["outside"] = free
    finally:
        plan.uninstall()
    plan.save(write_atomically)
    ports = {k: s.getsockname()[1] for k, s in sockets.items()}
    return plan, ports, sockets


def close(sockets):
    for s in sockets.values():
        s.close()


class KeptPorts(unittest.TestCase):
    SERVICES = [("WebApi", [socket.SOCK_STREAM]), ("Stats", [socket.SOCK_DGRAM, socket.SOCK_STREAM])]

    def test_same_ports_for_one_state_folder_and_a_taken_one_replaced(self):
        with tempfile.TemporaryDirectory() as state:
            plan, first, sockets = start(state, self.SERVICES)
            self.assertEqual([], plan.taken)
            self.assertNotIn("outside", plan.used)
            # Fresh ports lie below the range for outgoing connections,
            # where no other program's connection holds them.
            if local_port_range_start() > 1025:
                for key, port in plan.used.items():
                    self.assertTrue(1024 < port < local_port_range_start(), (key, port))
            # A connection the web API closed lingers in TIME_WAIT on its port.
            client = socket.create_connection(("127.0.0.1", first["WebApi#0"]))
            served, _ = sockets["WebApi#0"].accept()
            served.close()
            client.recv(1)
            client.close()
            close(sockets)

            plan, second, sockets = start(state, self.SERVICES)
            del first["outside"], second["outside"]
            self.assertEqual(first, second)
            self.assertEqual([], plan.taken)
            close(sockets)

            # Another program listens on the web API's port meanwhile.
            other = socket.socket()
            other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the TIME_WAIT
            other.bind(("127.0.0.1", second["WebApi#0"]))
            other.listen()
            try:
                plan, third, sockets = start(state, self.SERVICES)
            finally:
                other.close()
            self.assertNotEqual(second["WebApi#0"], third["WebApi#0"])
            self.assertEqual(second["Stats#0"], third["Stats#0"])
            self.assertEqual([("WebApi#0", second["WebApi#0"], third["WebApi#0"])], plan.taken)
            lines = plan.taken_lines({"webapi": third["WebApi#0"]})
            self.assertEqual(1, len(lines))
            self.assertIn("port %d is taken" % second["WebApi#0"], lines[0])
            self.assertIn("webapi now on port %d" % third["WebApi#0"], lines[0])
            close(sockets)

            # The new port is the one remembered next.
            plan, fourth, sockets = start(state, self.SERVICES)
            self.assertEqual(third["WebApi#0"], fourth["WebApi#0"])
            close(sockets)

    def test_a_damaged_file_means_free_ports(self):
        with tempfile.TemporaryDirectory() as state:
            with open(os.path.join(state, "ports.keep.json"), "w") as f:
                f.write('{"WebApi#0": "x", "Stats#0": 80, ')
            plan = PortPlan(state)
            self.assertEqual({}, plan.wanted)


if __name__ == "__main__":
    unittest.main()

"""Tracker-list location server stand-in ("tracker_locator"): answers the
kernel's 16-byte request (command 32, version 1) over UDP or TCP with the
tracker list (command 160, version 1): groups of tracker addresses.

The list defaults to one group holding "tracker" and "tracker2" (tags 1, 2,
3); the config {"tracker_locator": {"groups": [{"tags": [t0, t1, t2],
"trackers": ["tracker", "ip:port", ...]}, ...]}} names others (a service name
stands for 127.0.0.1 and its port; {"host": "198.51.100.1"} names another
address for it, the one the kernels reach the stand-ins at). Faults (service "tracker_locator", paths
"/udp/request", "/tcp/request"): silence, delay, hold, malformed, drop.

received/locator.log, one line per message:
  <ms> <ip:port> tracker_locator <udp|tcp> request seq=<n>
  <ms> <ip:port> tracker_locator <udp|tcp> bad <reason> <hex>
"""

import ipaddress

from .. import scramble
from ..dualport import DualPortServer
from .base import Service
from .tracker import header

DEFAULT_GROUPS = [{"tags": [1, 2, 3], "trackers": ["tracker", "tracker2"]}]


def locator_reply(groups):
    """groups: [(tags (t0, t1, t2), [(ip text, port), ...]), ...]"""
    body = bytearray()
    for number, (tags, entries) in enumerate(groups, start=1):
        body += bytes([(tags[0] << 4) | tags[1], (len(entries) << 4) | tags[2],
                       (number << 4) | len(groups), 0])
        for ip, port in entries:
            body += ipaddress.IPv4Address(ip).packed + port.to_bytes(2, "big") + b"\0\0"
    m = header(160, 1, 16 + len(body))
    m[16:] = body
    return scramble.scramble(bytes(m), min(len(m), 255))


class TrackerLocatorService(Service):
    name = "tracker_locator"
    config_key = "tracker_locator"
    takes_faults = True

    def __init__(self):
        self._server = None
        self._ctx = None
        self._groups = DEFAULT_GROUPS
        self._host = "127.0.0.1"

    def start(self, ctx):
        self._ctx = ctx
        config = ctx.config.get(self.config_key, {})
        if not isinstance(config, dict):
            raise ValueError("config %r must be an object" % self.config_key)
        self._groups = config.get("groups", DEFAULT_GROUPS)
        if not isinstance(self._groups, list) or not 1 <= len(self._groups) <= 15:
            raise ValueError("config tracker_locator.groups must list 1 to 15 groups")
        self._host = config.get("host", "127.0.0.1")
        ipaddress.IPv4Address(self._host)  # refuses a bad address at start
        self._server = DualPortServer(ctx, self.name, "locator", self._answer, self._classify)
        self._server.start()
        return {self.name: self._server.port}

    def settings(self, ports):
        port = str(ports[self.name])
        return [("tracker_locator_host_1", "127.0.0.1"), ("tracker_locator_port_1", port),
                ("tracker_locator_host_2", "127.0.0.1"), ("tracker_locator_port_2", port)]

    def stop(self):
        if self._server is not None:
            self._server.stop()

    @staticmethod
    def _classify(message):
        return "request"

    def _entry(self, text):
        if ":" in text:
            ip, _, port = text.rpartition(":")
            return ip, int(port)
        return self._host, int(self._ctx.ports[text])

    def _answer(self, transport, source, message):
        covered, m = scramble.unscramble(message)
        if covered != 16 or len(m) != 16 or m[8:12] != b"\x00\x20\x00\x01":
            self._server.log_bad(transport, source, "not a list request", message)
            return []
        self._server.received.append(source, self.name, transport, "request",
                                     "seq=%d" % int.from_bytes(m[12:14], "big"))
        groups = [(g.get("tags", [1, 2, 3]), [self._entry(t) for t in g.get("trackers", [])])
                  for g in self._groups]
        return [locator_reply(groups)]

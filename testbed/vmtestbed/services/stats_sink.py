"""Statistics sink: the collector of the kernel's "dt=" UDP records and the
HTTP statistics server of its report lines.

Both ends append to received/stats.log, one line per received item:
  <ms>\t<ip:port>\tudp\t<datagram text>
  <ms>\t<ip:port>\thttp\t<method> <target>\t<body>
The HTTP end answers every request 200 with an empty body (faults aside,
service name "stats_http"); the UDP end never answers.
"""

import logging
import socketserver
import threading

from ..httpbase import FaultingHandler, FaultingServer
from .base import Service

log = logging.getLogger("vmtestbed.stats")

# Larger than any UDP payload, so a datagram is never cut.
MAX_DATAGRAM = 65536


class _UdpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data = self.request[0]
        self.server.received.append("%s:%d" % self.client_address[:2], "udp", data)


class _UdpServer(socketserver.UDPServer):
    max_packet_size = MAX_DATAGRAM

    def handle_error(self, request, client_address):
        log.exception("stats_udp: error handling a datagram from %s", client_address)


class _HttpHandler(FaultingHandler):
    def handle_request(self, method, body):
        self.server.received.append(self.source, "http", "%s %s" % (method, self.path), body)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()


class StatsSinkService(Service):
    name = "stats_http"
    takes_faults = True

    def __init__(self):
        self._udp = None
        self._udp_thread = None
        self._http = None

    def start(self, ctx):
        received = ctx.received.get("stats")
        self._udp = _UdpServer(("127.0.0.1", 0), _UdpHandler)
        self._udp.received = received
        self._udp_thread = threading.Thread(target=self._udp.serve_forever, kwargs={"poll_interval": 0.1},
                                            name="vmtestbed-stats_udp", daemon=True)
        self._udp_thread.start()
        self._http = FaultingServer(ctx, self.name, _HttpHandler)
        self._http.received = received
        self._http.start_thread()
        return {"stats_udp": self._udp.server_address[1], "stats_http": self._http.port}

    def settings(self, ports):
        # The UDP collector is named to the kernel by the bootstrap stand-in.
        return [("stat_http_host", "127.0.0.1:%d" % ports["stats_http"])]

    def stop(self):
        if self._udp_thread is not None:
            self._udp.shutdown()
            self._udp_thread.join(timeout=5)
        if self._udp is not None:
            self._udp.server_close()
        if self._http is not None:
            self._http.stop()

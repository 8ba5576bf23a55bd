"""Servers of the scrambled-header protocols (trackers, the tracker-list
location server, the statistics bootstrap server): one UDP socket and,
optionally, one TCP listener on the same port number, as the kernel asks one
address over both transports.

The owner gives `answer(transport, source, message)`, called once per whole
message (a datagram, or a message cut out of a TCP stream by the length its
header announces); it returns the list of reply messages to send back (an
empty list sends nothing). Faults of the context's table are looked up under
the server's service name with the path "/<transport>/<what>" (what: the
owner's name for the request, from `classify`): "silence" answers nothing,
"delay" waits `ms` first, "hold" until the test releases it, "malformed" answers bytes that are not a valid
message, "drop" closes a TCP connection (UDP: nothing); other kinds answer
nothing. Every fault applied is a line of received/faults.log.
"""

import errno
import logging
import socket
import socketserver
import threading
import time

from . import scramble

# A message announcing more than this is refused (the connection is closed).
MAX_MESSAGE = 1 << 20
MALFORMED_ANSWER = b"\x00\x01not a scrambled message\xff"
BIND_ATTEMPTS = 50

log = logging.getLogger("vmtestbed.dualport")


class _Udp(socketserver.ThreadingUDPServer):
    daemon_threads = True
    max_packet_size = 65536

    def handle_error(self, request, client_address):
        log.exception("%s: error handling a datagram from %s", self.owner.service, client_address)


class _Tcp(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        log.exception("%s: error handling a connection from %s", self.owner.service, client_address)


class _UdpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        owner = self.server.owner
        for reply in owner.process("udp", "%s:%d" % self.client_address[:2], data):
            if reply is None:
                return
            sock.sendto(reply, self.client_address)


class _TcpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        owner = self.server.owner
        source = "%s:%d" % self.client_address[:2]
        sock = self.request
        sock.settimeout(0.2)
        buffer = b""
        while not owner.stopping.is_set():
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            while len(buffer) >= scramble.HEADER_SIZE:
                length = owner.peek(buffer)
                if length < scramble.HEADER_SIZE or length > MAX_MESSAGE:
                    owner.log_bad("tcp", source, "bad length %d" % length, buffer[:64])
                    return
                if len(buffer) < length:
                    break
                message, buffer = buffer[:length], buffer[length:]
                for reply in owner.process("tcp", source, message):
                    if reply is None:
                        return  # drop: close the connection
                    sock.sendall(reply)


class DualPortServer:
    def __init__(self, ctx, service, log_name, answer, classify, tcp=True, peek=None):
        self.ctx = ctx
        # Total length of a message from its first 16 bytes (the stream cut).
        self.peek = peek or scramble.peek_length
        self.service = service
        self.received = ctx.received.get(log_name)
        self.faults_log = ctx.received.get("faults")
        self.answer = answer
        self.classify = classify
        self.stopping = threading.Event()
        self._servers = []
        self._threads = []
        self._bind(tcp)

    def _bind(self, tcp):
        last = None
        for _ in range(BIND_ATTEMPTS):
            servers = []
            try:
                if tcp:
                    t = _Tcp(("127.0.0.1", 0), _TcpHandler)
                    servers.append(t)
                    u = _Udp(("127.0.0.1", t.server_address[1]), _UdpHandler)
                else:
                    u = _Udp(("127.0.0.1", 0), _UdpHandler)
                servers.append(u)
            except OSError as e:
                for s in servers:
                    s.server_close()
                if e.errno != errno.EADDRINUSE:
                    raise
                last = e
                continue
            for s in servers:
                s.owner = self
            self._servers = servers
            return
        raise last

    def send_udp(self, data, address):
        """Sends one datagram from the server's UDP port (an unasked message)."""
        for s in self._servers:
            if isinstance(s, _Udp):
                s.socket.sendto(data, address)

    @property
    def port(self):
        return self._servers[0].server_address[1]

    def start(self):
        for s in self._servers:
            t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1},
                                 name="vmtestbed-%s-%s" % (self.service, type(s).__name__), daemon=True)
            t.start()
            self._threads.append(t)

    def stop(self):
        self.stopping.set()
        for s in self._servers:
            s.shutdown()
            s.server_close()
        for t in self._threads:
            t.join(timeout=5)

    def log_bad(self, transport, source, reason, data):
        self.received.append(source, self.service, transport, "bad", reason, data.hex())

    def process(self, transport, source, message):
        """Replies to one message; None in the list means "close the connection"."""
        what = self.classify(message)
        rule = self.ctx.faults.take(self.service, "/%s/%s" % (transport, what))
        if rule is not None:
            self.faults_log.append(source, self.service, rule.kind, "%s %s" % (transport, what))
            if rule.kind == "delay":
                time.sleep(rule.ms / 1000.0)
            elif rule.kind == "hold":
                if not self.ctx.faults.wait_released(rule, self.ctx.stop_event):
                    return []
            elif rule.kind == "malformed":
                return [MALFORMED_ANSWER]
            elif rule.kind == "drop":
                return [None]
            else:
                return []
        return self.answer(transport, source, message)

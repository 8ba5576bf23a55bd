#!/usr/bin/env python3
"""A minimal BitTorrent HTTP tracker for the swarm benchmark's reference run.

    bt_tracker.py PORT_FILE

Binds 127.0.0.1 on a free port, writes the port into PORT_FILE, and answers
GET /announce?info_hash=..&peer_id=..&port=..[&event=..] with a bencoded
dictionary: "interval" 5 and "peers", the compact list (6 bytes each) of the
other peers of the same info hash that announced in the last 120 s. A
"stopped" event takes the peer out. Every peer is at 127.0.0.1. GET /peers
answers how many peers each info hash has (hex: count, one a line). Runs
until killed.
"""

import http.server
import socketserver
import sys
import threading
import time
import urllib.parse

EXPIRE_S = 120
INTERVAL_S = 5

_swarms = {}  # info hash -> {peer id: (port, time)}
_lock = threading.Lock()


def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, str):
        return bencode(value.encode())
    if isinstance(value, dict):
        return b"d" + b"".join(bencode(k) + bencode(v) for k, v in sorted(value.items())) + b"e"
    raise TypeError(type(value))


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/peers":
            with _lock:
                text = "".join("%s %d\n" % (h.hex(), len(p)) for h, p in _swarms.items())
            self._send(text.encode())
            return
        # Binary values travel percent-encoded; latin-1 maps each byte to one character.
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True, encoding="latin-1")
        info_hash = query.get("info_hash", [""])[0].encode("latin-1")
        peer_id = query.get("peer_id", [""])[0].encode("latin-1")
        try:
            port = int(query.get("port", ["0"])[0])
        except ValueError:
            port = 0
        event = query.get("event", [""])[0].encode("latin-1")
        if url.path != "/announce" or len(info_hash) != 20 or not 0 < port < 65536:
            body = bencode({"failure reason": "bad announce"})
        else:
            now = time.monotonic()
            with _lock:
                swarm = _swarms.setdefault(info_hash, {})
                if event == b"stopped":
                    swarm.pop(peer_id, None)
                else:
                    swarm[peer_id] = (port, now)
                others = [p for pid, (p, at) in swarm.items() if pid != peer_id and now - at < EXPIRE_S]
            peers = b"".join(bytes([127, 0, 0, 1]) + p.to_bytes(2, "big") for p in others)
            body = bencode({"interval": INTERVAL_S, "min interval": 1, "peers": peers})
        self._send(body)

    def _send(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def server_bind(self):
        # HTTPServer's own asks the resolver for this host's name, which can
        # take seconds; 127.0.0.1 is name enough.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()

"""Ports kept from one run to the next (vmtestbed --keep-ports).

The application stores absolute addresses of the stand-ins (pictures in its
database, the ad server in its stored ad configuration), as it would store a
real service's, whose hosts do not move. With --keep-ports every listening
socket a service binds to port 0 while it starts asks for the port it had in
the last run of the same state folder instead, as remembered in
<state>/ports.keep.json ({"<service class>#<n>": port}, n counting that
service's binds in order). A port that is no longer free is replaced by a
free one and reported (`taken`); the file then remembers the new one.
A fresh port is a free one below the range the system hands out to outgoing
connections (see fresh_port_bind).

Only binds on the main thread between begin() and end() are planned: the
services start one after another there, so the n-th bind of a service is
the same socket in every run of one vmtestbed version.
"""

import errno
import json
import os
import random
import socket
import threading

KEEP_FILE = "ports.keep.json"


def local_port_range_start():
    """The first port of the range the system hands out to outgoing connections."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range", encoding="ascii") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768
    return low if 0 < low <= 65535 else 32768


def fresh_port_bind(sock, host, bind, tries=16):
    """Binds sock to a free port below the range for outgoing connections.

    Not "any free port": that lies in the range, where another program's
    connection may hold it (open, or in TIME_WAIT for a minute after), and
    the next run could not listen there again, so a remembered address
    moved. Any free port when none below the range is found."""
    below = local_port_range_start()
    if sock.type == socket.SOCK_STREAM:
        # Set on the listener, it lets the next run listen on this port while
        # the connections it served linger in TIME_WAIT there.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    for _ in range(tries if below > 1025 else 0):
        try:
            bind(sock, (host, random.randint(1025, below - 1)))
            return
        except OSError as e:
            if e.errno not in (errno.EADDRINUSE, errno.EACCES):
                raise
    bind(sock, (host, 0))


class PortPlan:
    def __init__(self, state_dir):
        self.path = os.path.join(state_dir, KEEP_FILE)
        self.wanted = {}
        self.used = {}
        self.taken = []  # (key, remembered port, port now)
        self._service = None
        self._count = 0
        self._original_bind = None
        try:
            with open(self.path, encoding="utf-8") as f:
                remembered = json.load(f)
        except (OSError, ValueError):
            remembered = {}
        if isinstance(remembered, dict):
            self.wanted = {k: v for k, v in remembered.items()
                           if isinstance(k, str) and isinstance(v, int) and not isinstance(v, bool)
                           and 1024 <= v <= 65535}

    def install(self):
        """Routes socket binds through the plan (once per process)."""
        self._original_bind = socket.socket.bind
        plan = self

        def bind(sock, address):
            return plan._bind(sock, address)

        socket.socket.bind = bind

    def uninstall(self):
        if self._original_bind is not None:
            socket.socket.bind = self._original_bind
            self._original_bind = None

    def begin(self, service):
        self._service = service
        self._count = 0

    def end(self):
        self._service = None

    def _bind(self, sock, address):
        original = self._original_bind
        planned = (self._service is not None and threading.current_thread() is threading.main_thread()
                   and isinstance(address, tuple) and len(address) == 2 and address[1] == 0)
        if not planned:
            return original(sock, address)
        key = "%s#%d" % (self._service, self._count)
        self._count += 1
        want = self.wanted.get(key)
        if want is not None:
            try:
                if sock.type == socket.SOCK_STREAM:
                    # A listener may take its old port while connections of
                    # the last run linger in TIME_WAIT on it.
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                original(sock, (address[0], want))
                self.used[key] = want
                return None
            except OSError as e:
                if e.errno not in (errno.EADDRINUSE, errno.EACCES):
                    raise
        fresh_port_bind(sock, address[0], original)
        port = sock.getsockname()[1]
        self.used[key] = port
        if want is not None:
            self.taken.append((key, want, port))
        return None

    def save(self, write):
        """Remembers the ports used (write(path, text) writes atomically)."""
        kept = dict(self.wanted)
        kept.update(self.used)
        write(self.path, json.dumps(kept, indent=1, sort_keys=True) + "\n")

    def taken_lines(self, ports):
        """One line per remembered port that was taken, naming the services now elsewhere."""
        lines = []
        for key, old, new in self.taken:
            names = sorted(name for name, port in ports.items() if port == new) or [key]
            lines.append("vmtestbed: port %d is taken by another program: %s now on port %d "
                         "(addresses stored with port %d do not answer)" % (old, ", ".join(names), new, old))
        return lines

"""Logs of what the stand-ins received, one file per log under <state-dir>/received/.

Each received item (a datagram, a request, an uploaded file) is one line:
    <epoch ms>\t<source ip:port>\t<field>\t<field>...
Fields are escaped so that a line never holds a raw tab, line break or
control character: backslash, \\t, \\n, \\r and \\xNN for other control
characters and for bytes that are not UTF-8. Lines are flushed one by one,
so a reader sees every line whose item was handled.
"""

import os
import threading
import time

# Lines kept in memory per log for wait_for(); older ones stay in the file only.
MAX_LINES_IN_MEMORY = 100_000


def escape(value):
    """Escapes one field (str or bytes) into printable single-line text."""
    if isinstance(value, (bytes, bytearray)):
        value = bytes(value).decode("utf-8", "surrogateescape")
    out = []
    for ch in str(value):
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif 0xDC80 <= code <= 0xDCFF:  # a byte that was not UTF-8
            out.append("\\x%02x" % (code - 0xDC00))
        elif code < 0x20 or code == 0x7F:
            out.append("\\x%02x" % code)
        else:
            out.append(ch)
    return "".join(out)


class ReceivedLog:
    """One append-only log; safe to use from any thread."""

    def __init__(self, path):
        self.path = path
        self._file = open(path, "a", encoding="utf-8", newline="\n")
        self._lines = []
        self._cond = threading.Condition()

    def append(self, source, *fields):
        line = "\t".join([str(int(time.time() * 1000)), source] + [escape(f) for f in fields])
        with self._cond:
            self._file.write(line + "\n")
            self._file.flush()
            self._lines.append(line)
            if len(self._lines) > MAX_LINES_IN_MEMORY:
                del self._lines[: len(self._lines) - MAX_LINES_IN_MEMORY]
            self._cond.notify_all()
        return line

    def wait_for(self, contains, count, timeout_s, stop_event):
        """Waits until at least `count` lines contain `contains`.

        Returns the matching lines, or None on time-out or when the testbed stops.
        """
        deadline = time.monotonic() + timeout_s
        with self._cond:
            while True:
                found = [line for line in self._lines if contains in line]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or stop_event.is_set():
                    return None
                # Bounded so that a stop is noticed even without a new line.
                self._cond.wait(min(left, 0.2))

    def close(self):
        with self._cond:
            self._file.close()


class ReceivedLogs:
    """The named logs of one testbed run, created on first use."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self._logs = {}
        self._lock = threading.Lock()

    def get(self, name):
        if not name.isidentifier():
            raise ValueError("bad log name %r" % name)
        with self._lock:
            log = self._logs.get(name)
            if log is None:
                log = ReceivedLog(os.path.join(self.folder, name + ".log"))
                self._logs[name] = log
            return log

    def find(self, name):
        """The log named `name` if a service opened it, else None."""
        with self._lock:
            return self._logs.get(name)

    def close(self):
        with self._lock:
            for log in self._logs.values():
                log.close()

"""The swarm registry the trackers and peer trackers share: which peers hold
which film, as the kernels themselves said so.

A peer is known by its 20-byte peer id. It enters by an announce at a tracker
(the task's hash and the peer's addresses, ports, NAT type and NAT value) or
by a login at a peer tracker (its addresses and ports) followed by reports of
its running tasks. Every peer-list answer of the trackers is built from here:
the other peers that hold the hash asked about, newest first.

A peer leaves:
  - a hash, when its peer tracker removes the task (message 11);
  - everything, when it logs out of a peer tracker (message 9), or when its
    peer-tracker login has heard nothing (heartbeat, report, login) for the
    login time-out the server gave it;
  - an announced hash, when the peer has not announced it again within the
    announce time-out ("expire_s", default 330 s: the kernel re-announces
    300 s after each peer list) and no logged-in peer-tracker report holds it.

Addresses are kept as the 37-byte peer entry of a peer-list reply, in the
byte orders of the wire (big-endian numbers, addresses in network order),
copied from the announce; an announce that gives no public address gets the
address it came from, as a tracker sees it.
"""

import ipaddress
import threading
import time

DEFAULT_EXPIRE_S = 330.0
MAX_PEERS = 50


def _now():
    return time.monotonic()


class _Peer:
    def __init__(self, peer_id):
        self.peer_id = peer_id
        self.entry = None          # 37-byte peer entry, None until the peer says where it is
        self.announced = {}        # hash -> time of its last announce
        self.reported = set()      # hashes reported to a peer tracker
        self.login_until = None    # peer-tracker login alive until this time; None: not logged in
        self.login_timeout = 0.0
        self.seen = 0.0


def entry_from_announce(m, source_ip):
    """The peer entry (37 bytes) from an unscrambled 84-byte announce."""
    public_ip = bytes(m[60:64])
    if public_ip == b"\0\0\0\0":
        public_ip = ipaddress.IPv4Address(source_ip).packed
    return (bytes(m[40:60]) + public_ip + bytes(m[64:68]) + bytes(m[68:70]) + bytes(m[70:72])
            + bytes(m[72:74]) + bytes(m[80:82]) + bytes(m[74:75]))


def entry_from_login(peer_id, body, source_ip):
    """The peer entry from a peer-tracker login body (bytes 0-23 of the
    client description: addresses and ports in network order)."""
    public_ip = bytes(body[0:4])
    if public_ip == b"\0\0\0\0":
        public_ip = ipaddress.IPv4Address(source_ip).packed
    return (bytes(peer_id) + public_ip + bytes(body[4:8]) + bytes(body[8:10]) + bytes(body[10:12])
            + bytes(body[12:14]) + bytes(body[20:22]) + bytes(body[14:15]))


def describe(entry):
    """A peer entry as JSON-friendly fields (numbers as the wire carries them)."""
    return {"peer_id": entry[0:20].hex().upper(),
            "public_ip": str(ipaddress.IPv4Address(entry[20:24])),
            "local_ip": str(ipaddress.IPv4Address(entry[24:28])),
            "public_port": int.from_bytes(entry[28:30], "big"),
            "local_port": int.from_bytes(entry[30:32], "big"),
            "third_port": int.from_bytes(entry[32:34], "big"),
            "nat_info": int.from_bytes(entry[34:36], "big"),
            "nat_type": entry[36]}


class SwarmRegistry:
    def __init__(self, expire_s=DEFAULT_EXPIRE_S, clock=_now):
        self.expire_s = float(expire_s)
        self._clock = clock
        self._peers = {}
        self._lock = threading.Lock()

    def _peer(self, peer_id):
        peer = self._peers.get(peer_id)
        if peer is None:
            peer = self._peers[peer_id] = _Peer(peer_id)
        peer.seen = self._clock()
        return peer

    # --- tracker side ---

    def announce(self, peer_id, hash_bytes, entry):
        with self._lock:
            peer = self._peer(bytes(peer_id))
            peer.entry = entry
            peer.announced[bytes(hash_bytes)] = peer.seen

    # --- peer-tracker side ---

    def login(self, peer_id, entry, timeout_s):
        with self._lock:
            peer = self._peer(bytes(peer_id))
            if peer.entry is None:  # an announce's entry says more (its NAT value)
                peer.entry = entry
            peer.login_timeout = float(timeout_s)
            peer.login_until = peer.seen + peer.login_timeout

    def heard(self, peer_id):
        """A heartbeat (or any message) of a logged-in peer; False when the
        peer is not logged in (it must log in again)."""
        with self._lock:
            peer = self._peers.get(bytes(peer_id))
            if peer is None or peer.login_until is None:
                return False
            peer.seen = self._clock()
            peer.login_until = peer.seen + peer.login_timeout
            return True

    def report(self, peer_id, hashes):
        with self._lock:
            peer = self._peers.get(bytes(peer_id))
            if peer is None or peer.login_until is None:
                return False
            peer.seen = self._clock()
            peer.login_until = peer.seen + peer.login_timeout
            peer.reported.update(bytes(h) for h in hashes)
            return True

    def remove(self, peer_id, hashes):
        with self._lock:
            peer = self._peers.get(bytes(peer_id))
            if peer is None:
                return
            for h in hashes:
                peer.reported.discard(bytes(h))
                peer.announced.pop(bytes(h), None)

    def logout(self, peer_id):
        with self._lock:
            self._peers.pop(bytes(peer_id), None)

    # --- answers ---

    def _expire(self, now):
        for peer_id in list(self._peers):
            peer = self._peers[peer_id]
            if peer.login_until is not None and now > peer.login_until:
                del self._peers[peer_id]  # its login went silent: the peer is gone
                continue
            for h, at in list(peer.announced.items()):
                if now - at > self.expire_s:
                    del peer.announced[h]
            if not peer.announced and peer.login_until is None:
                del self._peers[peer_id]

    def _holds(self, peer, hash_bytes):
        return hash_bytes in peer.announced or (peer.login_until is not None and hash_bytes in peer.reported)

    def peers_for(self, hash_bytes, asker=None, limit=MAX_PEERS):
        """Peer entries of the peers holding the hash, newest first, without
        the asker's own."""
        hash_bytes = bytes(hash_bytes)
        with self._lock:
            self._expire(self._clock())
            holders = [p for p in self._peers.values()
                       if p.entry is not None and p.peer_id != asker and self._holds(p, hash_bytes)]
        holders.sort(key=lambda p: p.seen, reverse=True)
        return [p.entry for p in holders[:limit]]

    def snapshot(self, hash_bytes=None):
        """Every peer (or those holding one hash) as JSON-friendly records."""
        with self._lock:
            self._expire(self._clock())
            out = []
            for p in self._peers.values():
                if hash_bytes is not None and not self._holds(p, bytes(hash_bytes)):
                    continue
                record = describe(p.entry) if p.entry is not None else {"peer_id": p.peer_id.hex().upper()}
                record["announced"] = sorted(h.hex().upper() for h in p.announced)
                record["reported"] = sorted(h.hex().upper() for h in p.reported)
                record["logged_in"] = p.login_until is not None
                out.append(record)
        return out


def registry_of(ctx):
    """The context's one registry, made on first use ("expire_s" from the
    config of the "tracker" service)."""
    registry = getattr(ctx, "swarm_registry", None)
    if registry is None:
        config = ctx.config.get("tracker", {}) if isinstance(ctx.config.get("tracker", {}), dict) else {}
        registry = SwarmRegistry(config.get("expire_s", DEFAULT_EXPIRE_S))
        ctx.swarm_registry = registry
    return registry

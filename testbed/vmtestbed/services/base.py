"""Base class of the stand-in services (see registry.py for the contract)."""


class Service:
    # Name under which faults and config are keyed.
    name = ""
    # Top-level config key this service reads (None when it reads none).
    config_key = None
    # Whether the service consults the fault table (the HTTP stand-ins).
    takes_faults = False

    def start(self, ctx):
        """Binds 127.0.0.1 port 0, starts serving; returns {port name: port}."""
        raise NotImplementedError

    def settings(self, ports):
        """Kernel settings lines [(name, value)] given every service's ports."""
        return []

    def stop(self):
        """Releases everything start() took; called once, also after a failed start."""

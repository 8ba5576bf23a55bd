"""What every service gets at start: folders, config, faults, received logs, the stop signal."""

import os
import threading
from dataclasses import dataclass, field

from .faults import FaultTable
from .received import ReceivedLogs


@dataclass
class Context:
    state_dir: str
    fixtures_dir: str
    config: dict
    faults: FaultTable = field(default_factory=FaultTable)
    stop_event: threading.Event = field(default_factory=threading.Event)
    received: ReceivedLogs = None
    # Ports of the services started so far (filled while they start), so that
    # a service can name another in its answers (the collector, a redirect).
    ports: dict = field(default_factory=dict)
    # Answer switches of the non-HTTP stand-ins by service name (answers.py).
    answers: dict = field(default_factory=dict)
    # Which media servers the locator names for a film: "both", "http" or
    # "dialect" (services/media_server.py); set through the control service.
    locator_mode: str = "both"
    # How the media server writes a live channel's playlist: "service" (as
    # published), "plain" or "fmp4" (services/media_server.py).
    live_playlist_form: str = "service"
    # Where stand-ins keep what they make once and can reuse at later starts
    # (--cache-dir); None: made at every start.
    cache_dir: str = None

    def __post_init__(self):
        if self.received is None:
            self.received = ReceivedLogs(os.path.join(self.state_dir, "received"))

"""The one list of stand-in services.

Adding a stand-in: write services/<name>.py with a Service subclass and add
it to SERVICES below (contract in services/base.py). start() binds 127.0.0.1 port 0 and returns the ports it
listens on (names become keys of ports.json); settings() adds the kernel
settings lines that point at it; stop() releases everything start() took.
"""

from .services.ad_server import AdServerService
from .services.agent_server import AgentBootstrapService, AgentServerService
from .services.app_stats import AppStatsService
from .services.control import ControlService
from .services.demo import DemoAdsService, DemoService
from .services.live_origin import LiveOriginService
from .services.log_ftp import LogFtpService
from .services.login_server import LoginServerService, SecondLoginServerService
from .services.media_dialect import MediaDialectService
from .services.media_server import MediaServerService
from .services.nat_detector import NatDetectorService
from .services.push import PushService
from .services.peer_tracker import PeerTrackerService, SecondPeerTrackerService
from .services.static_http import StaticHttpService
from .services.stats_bootstrap import StatsBootstrapService
from .services.stats_sink import StatsSinkService
from .services.tracker import SecondTrackerService, TrackerService
from .services.tracker_locator import TrackerLocatorService
from .services.webapi import WebApiService

# Order: start order, and the order of the lines in settings.conf. The control
# service comes last so that it sees every other service's faults.
# A service that names another in its answers starts after it; the demo
# catalogue is in the media folder before any media server starts.
SERVICES = [StaticHttpService, DemoService, LiveOriginService, MediaServerService, MediaDialectService, AdServerService, StatsSinkService,
            LogFtpService, WebApiService, DemoAdsService,
            AppStatsService, PushService,
            TrackerService, SecondTrackerService, TrackerLocatorService, StatsBootstrapService,
            NatDetectorService, SecondPeerTrackerService, PeerTrackerService, SecondLoginServerService,
            LoginServerService, AgentServerService, AgentBootstrapService, ControlService]

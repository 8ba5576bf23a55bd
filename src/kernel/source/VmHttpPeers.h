#pragma once
// Registers the HTTP peers with the peer factory: the metadata peer for the
// HTTP sources (kinds 5 and 6), the live and small-video media-server peers
// for their modes. The kernel start sequence calls install once; tests call
// it (and uninstall) around the cases that need the factory.

void install_http_peer_makers();
void uninstall_http_peer_makers();

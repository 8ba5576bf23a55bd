#pragma once
// CVmHttpSmallVideoMSPeer: the source through which a small-video task
// (type 7) downloads its data from a media server: each 16 KiB sub-piece
// request becomes "GET /play/<hash>/<media name>" with a byte range on one
// kept-alive connection (the engine is CVmHttpMSPeer). Peer mode 8.

#include "kernel/source/CVmHttpMSPeer.h"

class CVmHttpSmallVideoMSPeer : public CVmHttpMSPeer {
public:
  CVmHttpSmallVideoMSPeer() : CVmHttpMSPeer(kModeSmallVideoServer) {}
};

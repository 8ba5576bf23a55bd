#pragma once
// CVmBtProtocol: the BitTorrent-style dialect: the frames of CVmP2pProtocol
// with types 0..8 sent as ids 0..8 and only 136 and 177 besides; every other
// type goes out under the skip id 255.

#include "kernel/Protocol/CVmP2pProtocol.h"

class CVmBtProtocol : public CVmP2pProtocol {
public:
  int32_t dialect() const override { return kDialectBt; }
  int32_t wire_id(int32_t type) const override;
};

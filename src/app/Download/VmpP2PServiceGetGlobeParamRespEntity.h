#pragma once
// Global parameter (reply 522). The kernel answers parameter 6 with its web
// server's port in network byte order in the low 16 bits; `value` is that
// port in host order (0 to 65535). Only parameter 6 posts
// "__P2PServiceGetGlobeParamResponseNotification__" (task queue) with
// "serialNum", "globeParam" and "value".

#include "app/Download/VmpP2PServiceRespEntity.h"

class VmpP2PServiceGetGlobeParamRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t globeParam() const { return m_globeParam; }
  int32_t value() const { return m_value; }

protected:
  const char* className() const override { return "VmpP2PServiceGetGlobeParamRespEntity"; }

private:
  int32_t m_globeParam = 0;
  int32_t m_value = 0;
};

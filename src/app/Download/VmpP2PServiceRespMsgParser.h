#pragma once
// Turns a kernel reply into its reply entity: looks up the entity class by
// the reply's command code, makes a fresh entity and lets it read the reply
// (which posts its notification). Codes without an entry are ignored.
// Threads: the task queue only.

#include "app/Download/VmpP2PServiceRespEntity.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class VmpP2PServiceRespMsgParser {
public:
  using Factory = std::function<std::unique_ptr<VmpP2PServiceRespEntity>()>;

  // Enters the table of reply codes 534, 543, 515, 516, 539, 538, 522, 521,
  // 519, 520 and 517.
  VmpP2PServiceRespMsgParser();

  // Stores the factory under the code, replacing an earlier entry.
  void addCmdResponseMap(uint32_t command, Factory factory);
  // The entity that read the reply, or nullptr for an unknown code.
  std::unique_ptr<VmpP2PServiceRespEntity> parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply);

private:
  std::map<uint32_t, Factory> m_cmdResponseMap;
};

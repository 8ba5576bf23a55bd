/*
 * Dispatches kernel replies by command code to the entity class that understands them. The
 * constructor fills a map from code to factory, and parseRespMsg finds the factory, builds a new
 * entity and has it read the reply before handing it over. A new kind of reply needs an entity
 * class and one more entry in the constructor.
 */
#include "app/Download/VmpP2PServiceRespMsgParser.h"

#include "VM/VmCommands.h"
#include "app/Download/VmpP2PServiceAddTaskRespEntity.h"
#include "app/Download/VmpP2PServiceDownloadPosRespEntity.h"
#include "app/Download/VmpP2PServiceEnumTaskInfoRespEntity.h"
#include "app/Download/VmpP2PServiceGetGlobeParamRespEntity.h"
#include "app/Download/VmpP2PServiceQueryDetailInfoRespEntity.h"
#include "app/Download/VmpP2PServiceQueryPeerInfoRespEntity.h"
#include "app/Download/VmpP2PServiceQueryTaskInfoRespEntity.h"
#include "app/Download/VmpP2PServiceQueryTrackInfoRespEntity.h"

namespace {
// The lambda captures nothing, so each call yields an independent entity and no state passes from
// one reply to the next.
template <class T> VmpP2PServiceRespMsgParser::Factory make() {
  return [] { return std::make_unique<T>(); };
}
} // namespace

VmpP2PServiceRespMsgParser::VmpP2PServiceRespMsgParser() {
  addCmdResponseMap(UI_RESP_ADD_VIRTUAL_TASK, make<VmpP2PServiceAddVirtualTaskRespEntity>());
  addCmdResponseMap(UI_RESP_ADD_SMALL_VIDEO_TASK, make<VmpP2PServiceAddVideoTaskRespEntity>());
  addCmdResponseMap(UI_RESP_ADD_TASK, make<VmpP2PServiceAddLiveTaskRespEntity>());
  addCmdResponseMap(UI_RESP_TASK_INFO, make<VmpP2PServiceQueryTaskInfoRespEntity>());
  addCmdResponseMap(UI_RESP_MP4_TIME_POS, make<VmpP2PServiceSetDownloadPosRespEntity>());
  // The code and class names differ here: the MP4 info reply is read by the download position
  // getter's entity, the time position reply by the setter's.
  addCmdResponseMap(UI_RESP_MP4_INFO, make<VmpP2PServiceGetDownloadPosRespEntity>());
  addCmdResponseMap(UI_RESP_GLOBE_PARAM, make<VmpP2PServiceGetGlobeParamRespEntity>());
  addCmdResponseMap(UI_RESP_ENUM_TASK, make<VmpP2PServiceEnumTaskInfoRespEntity>());
  addCmdResponseMap(UI_RESP_TRACKER, make<VmpP2PServiceQueryTrackInfoRespEntity>());
  addCmdResponseMap(UI_RESP_PEER_INFO, make<VmpP2PServiceQueryPeerInfoRespEntity>());
  addCmdResponseMap(UI_RESP_TASK_DETAIL, make<VmpP2PServiceQueryDetailInfoRespEntity>());
}

void VmpP2PServiceRespMsgParser::addCmdResponseMap(uint32_t command, Factory factory) {
  m_cmdResponseMap[command] = std::move(factory);
}

std::unique_ptr<VmpP2PServiceRespEntity>
VmpP2PServiceRespMsgParser::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  const auto it = m_cmdResponseMap.find(static_cast<uint32_t>(reply.command()));
  if (it == m_cmdResponseMap.end()) return nullptr;
  auto entity = it->second();
  // The call is virtual, so the subclass chosen by the factory reads its own part of the reply
  // too.
  entity->parseRespMsg(reply);
  return entity;
}

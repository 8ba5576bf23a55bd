/*
 * Reads one global parameter from the reply, swaps the two low bytes of its value and posts the
 * result for parameter 6 alone.
 */
#include "app/Download/VmpP2PServiceGetGlobeParamRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"

namespace note = vmp_kernel_note;

void VmpP2PServiceGetGlobeParamRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_globeParam = reply.m_get_globe_param_resp().globe_param();
  const auto raw = static_cast<uint32_t>(reply.m_get_globe_param_resp().value());
  // Bits above the low 16 are dropped. Port 8080 is 0x1F90 and arrives as 0x901F; the swap gives
  // 0x1F90 again.
  m_value = static_cast<int32_t>(((raw & 0xFFu) << 8) | ((raw >> 8) & 0xFFu));
  // Other parameters stay readable through the getters, with their value swapped too.
  if (m_globeParam != 6) return;
  vmp_record::post(note::kGetGlobeParam, {},
                   {{note::kSerialNum, m_serialNumber}, {note::kGlobeParam, m_globeParam}, {note::kValue, m_value}});
}

std::string VmpP2PServiceGetGlobeParamRespEntity::description() const {
  return "globeParam:" + std::to_string(m_globeParam) + "\n" + "value:" + std::to_string(m_value) + "\n" +
         rootDescription();
}

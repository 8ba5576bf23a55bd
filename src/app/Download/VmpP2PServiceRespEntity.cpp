/*
 * Takes the fields common to kernel replies out of the message and gives subclasses the tools for
 * the rest. parseRespMsg fills the shared members, payloadOf yields a bounded view of the payload,
 * and the vmp_record functions decode fixed fields from such a view. Those integer readers check
 * no bounds themselves, so a caller compares offset and record size with the view's length first.
 */
#include "app/Download/VmpP2PServiceRespEntity.h"

#include "app/Utility/VMStringTrans.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void VmpP2PServiceRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  m_command = reply.command();
  m_serialNumber = reply.serial_number();
  char raw[20] = {};
  const std::string& hash = reply.hash_id();
  // A 3-byte hash leaves 17 zero bytes in the buffer and a longer one is cut at 20, so the
  // converter can read all 20.
  std::memcpy(raw, hash.data(), std::min<size_t>(hash.size(), sizeof raw));
  m_hashId = VMStringTrans::hashID40FromHashID20(static_cast<const void*>(raw));
}

std::string VmpP2PServiceRespEntity::rootDescription() const {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "<%s: %p>", className(), static_cast<const void*>(this));
  return buffer;
}

std::string VmpP2PServiceRespEntity::description() const { return rootDescription(); }

std::string_view VmpP2PServiceRespEntity::payloadOf(const PBSocketInterface::UI_MSG_RESP& reply) {
  const std::string& payload = reply.payload();
  // A negative length would turn into a huge size_t, so it becomes 0. A declared 100 with 40 bytes
  // present gives 40. The view points into the reply and must not outlive it.
  const size_t declared = reply.payload_len() > 0 ? static_cast<size_t>(reply.payload_len()) : 0;
  return std::string_view(payload.data(), std::min(declared, payload.size()));
}

namespace vmp_record {

uint16_t u16(std::string_view b, size_t o) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8);
}

uint32_t u32(std::string_view b, size_t o) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(b[o + static_cast<size_t>(i)]);
  return v;
}

int32_t i32(std::string_view b, size_t o) { return static_cast<int32_t>(u32(b, o)); }

int64_t i64(std::string_view b, size_t o) {
  // Both halves are widened unsigned; a signed low half with its top bit set would smear ones over
  // the high half.
  return static_cast<int64_t>(static_cast<uint64_t>(u32(b, o)) | static_cast<uint64_t>(u32(b, o + 4)) << 32);
}

std::string text(std::string_view b, size_t o, size_t width) {
  const std::string_view field = b.substr(o, width);
  return std::string(field.substr(0, field.find('\0')));
}

void postOnMainQueue(std::string name, pf::Dictionary userInfo) {
  platform::dispatch::main_queue()->async([name = std::move(name), userInfo = std::move(userInfo)] {
    VmpAppStores::center().post(name, {}, userInfo);
  });
}

void post(std::string name, pf::Value object, pf::Dictionary userInfo) {
  VmpAppStores::center().post(std::move(name), std::move(object), std::move(userInfo));
}

std::string listDescription(const std::vector<std::string>& items) {
  std::string out = "(";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += "\n";
    out += items[i];
  }
  return out + ")\n";
}

} // namespace vmp_record

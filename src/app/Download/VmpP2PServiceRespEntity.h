#pragma once
// The base of every reply entity: one kernel reply (UI_MSG_RESP) read once
// on the task queue. The base reads the fields all replies share; each
// subclass reads its own sub-message or payload and posts its notification
// (VmpKernelNotifications.h) through the application's notification center.
//
// Replies are outside bytes: payload records are read only while whole
// records remain, and never beyond the bytes actually received.

#include "VM/UI_Kernel_MSG.pb.h"
#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <string>
#include <string_view>

class VmpP2PServiceRespEntity {
public:
  virtual ~VmpP2PServiceRespEntity() = default;

  // Reads command, serial number and hash (the first 20 bytes of hash_id as
  // 40 lower-case digits; missing bytes count as zero). Subclasses call it
  // first.
  virtual void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply);
  // The diagnostic text: the root description, then the entity's lines.
  virtual std::string description() const;

  int64_t command() const { return m_command; }
  int32_t serialNumber() const { return m_serialNumber; }
  const std::string& hashId() const { return m_hashId; }
  pf::Dictionary& extenInfo() { return m_extenInfo; }

  // The bytes of the reply's payload that were really received: the smaller
  // of payload_len and the payload's size.
  static std::string_view payloadOf(const PBSocketInterface::UI_MSG_RESP& reply);

protected:
  // A short identification of the entity (class name and identity).
  std::string rootDescription() const;
  virtual const char* className() const { return "VmpP2PServiceRespEntity"; }

  int64_t m_command = 0;
  int32_t m_serialNumber = 0;
  std::string m_hashId;
  pf::Dictionary m_extenInfo;
};

// Little-endian reads of fixed records; REQUIRES: the bytes are there.
namespace vmp_record {
uint16_t u16(std::string_view bytes, size_t offset);
uint32_t u32(std::string_view bytes, size_t offset);
int32_t i32(std::string_view bytes, size_t offset);
int64_t i64(std::string_view bytes, size_t offset);
// A NUL-terminated text in a field of `width` bytes (no terminator: all of it).
std::string text(std::string_view bytes, size_t offset, size_t width);
// Posts on the main queue through the application's center.
void postOnMainQueue(std::string name, pf::Dictionary userInfo);
// Posts at once on the calling thread (the task queue).
void post(std::string name, pf::Value object, pf::Dictionary userInfo);
// "(" + items joined by "\n" + ")\n", the array form of diagnostic texts.
std::string listDescription(const std::vector<std::string>& items);
} // namespace vmp_record

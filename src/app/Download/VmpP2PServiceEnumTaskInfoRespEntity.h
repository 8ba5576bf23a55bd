#pragma once
// Enumeration (reply 521): the payload is one serialized ENUM_INFO whose
// task_enum_info entries name each kernel task by its 20-byte hash_id_son.
// Posts "__P2PServiceEnumTaskInfoResponseNotification__" on the task queue
// with the array of 40-character hashes as its object. A payload that breaks
// off yields the entries read before the fault.

#include "app/Download/VmpP2PServiceRespEntity.h"

#include <vector>

class VmpP2PServiceEnumTaskInfoRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;

  int64_t taskNumber() const { return m_taskNumber; } // never set by the reply
  const std::vector<std::string>& arrayTaskInfos() const { return m_arrayTaskInfos; }

  // The hashes of an ENUM_INFO payload, up to the first malformed entry.
  static std::vector<std::string> hashesOf(std::string_view payload);

protected:
  const char* className() const override { return "VmpP2PServiceEnumTaskInfoRespEntity"; }

private:
  int64_t m_taskNumber = 0;
  std::vector<std::string> m_arrayTaskInfos;
};

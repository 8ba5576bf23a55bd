#pragma once
// Task information (reply 516): one 1132-byte record per task in the
// payload, little-endian:
//   0 hash (20) | 20 reserved (20) | 40 status i32 | 44 errorCode i32 |
//   48 downloadProgress u32 (per mille) | 52 downloadSpeed u32 | 56 uploadPeed u32 |
//   60 needTime u32 | 64 linkUsers u32 | 68 tempPeers u32 | 72 fileSize i64 |
//   80 globlePeerNumber u32 | 84 globleSeedNumber u32 |
//   88 fileName, 260 UTF-32 characters, NUL-terminated | 1128 mediaFileStatus i32
// Each record read posts "__P2PServiceQueryTaskInfoResponseNotification__"
// on the task queue and queues "Notification_QueryTaskListInfo" on the main
// queue.

#include "app/Download/VmpP2PServiceRespEntity.h"

#include <memory>
#include <vector>

class VmpP2PServiceTaskInfoEntity {
public:
  static constexpr size_t kRecordSize = 1132;
  static constexpr size_t kNameChars = 260;

  // REQUIRES: `record` holds kRecordSize bytes.
  static VmpP2PServiceTaskInfoEntity fromRecord(std::string_view record);
  std::string description() const;

  int32_t status = 0;
  int32_t errorCode = 0;
  int32_t mediaFileStatus = 0;
  uint32_t linkUsers = 0;
  uint32_t tempPeers = 0;
  uint32_t globlePeerNumber = 0;
  uint32_t globleSeedNumber = 0;
  std::string hashId;
  std::string mediaId; // never set by the reply
  std::string fileName;
  uint32_t downloadProgress = 0;
  uint32_t downloadSpeed = 0;
  uint32_t uploadPeed = 0;
  uint32_t needTime = 0;
  int64_t fileSize = 0;
};

class VmpP2PServiceQueryTaskInfoRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;

  int32_t taskNumber() const { return m_taskNumber; }
  const std::vector<VmpP2PServiceTaskInfoEntity>& arrayTaskInfos() const { return m_arrayTaskInfos; }

protected:
  const char* className() const override { return "VmpP2PServiceQueryTaskInfoRespEntity"; }

private:
  int32_t m_taskNumber = 0;
  std::vector<VmpP2PServiceTaskInfoEntity> m_arrayTaskInfos;
};

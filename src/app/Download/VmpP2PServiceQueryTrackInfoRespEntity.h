#pragma once
// Tracker information (reply 519): tracker_num records of 528 bytes in the
// payload (0 retry u32 | 4 nextTime u32 | 8 tracker text[260] |
// 268 status text[260], texts NUL-terminated UTF-8). Queues
// "Notification_QueryTaskTrackInfo" with "description" on the main queue,
// also when no record was read.

#include "app/Download/VmpP2PServiceRespEntity.h"

#include <vector>

class VmpP2PServiceTrackInfEntity {
public:
  static constexpr size_t kRecordSize = 528;
  static VmpP2PServiceTrackInfEntity fromRecord(std::string_view record); // REQUIRES: kRecordSize bytes
  std::string description() const;

  uint64_t retry = 0;
  uint64_t nextTime = 0;
  std::string tracker;
  std::string status;
};

class VmpP2PServiceQueryTrackInfoRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t trackerNumber() const { return m_trackerNumber; }
  const std::vector<VmpP2PServiceTrackInfEntity>& trackerInfos() const { return m_trackerInfos; }

protected:
  const char* className() const override { return "VmpP2PServiceQueryTrackInfoRespEntity"; }

private:
  int32_t m_trackerNumber = 0;
  std::vector<VmpP2PServiceTrackInfEntity> m_trackerInfos;
};

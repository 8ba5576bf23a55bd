/*
 * Unpacks a reply's payload into tracker records and queues a text listing of them on the main
 * queue. parseRespMsg slices the payload, fromRecord decodes each slice, and description() joins
 * the stored records, so it is called after the loop.
 */
#include "app/Download/VmpP2PServiceQueryTrackInfoRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"

using namespace vmp_record;

VmpP2PServiceTrackInfEntity VmpP2PServiceTrackInfEntity::fromRecord(std::string_view r) {
  VmpP2PServiceTrackInfEntity e;
  e.retry = u32(r, 0);
  e.nextTime = u32(r, 4);
  e.tracker = text(r, 8, 260);
  // The two texts fill 8 to 267 and 268 to 527, which ends exactly at the record size of 528.
  e.status = text(r, 268, 260);
  return e;
}

std::string VmpP2PServiceTrackInfEntity::description() const {
  return "retry:" + std::to_string(retry) + "\n" + "nextTime:" + std::to_string(nextTime) + "\n" +
         "tracker:" + tracker + "\n" + "status:" + status + "\n";
}

void VmpP2PServiceQueryTrackInfoRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_trackerNumber = reply.m_query_tracker_resp().tracker_num();
  const std::string_view payload = payloadOf(reply);
  constexpr size_t kSize = VmpP2PServiceTrackInfEntity::kRecordSize;
  // Keeps a negative count from turning into a huge limit in the cast below.
  if (m_trackerNumber >= 1) {
    // A partial record at the end is ignored: a count of 2 with 1000 bytes yields one record, as
    // the second would end at 1056.
    for (size_t o = 0; m_trackerInfos.size() < static_cast<size_t>(m_trackerNumber) && o + kSize <= payload.size();
         o += kSize)
      m_trackerInfos.push_back(VmpP2PServiceTrackInfEntity::fromRecord(payload.substr(o, kSize)));
  }
  postOnMainQueue(vmp_kernel_note::kQueryTaskTrackInfo, {{vmp_kernel_note::kDescription, description()}});
}

std::string VmpP2PServiceQueryTrackInfoRespEntity::description() const {
  std::vector<std::string> items;
  for (const auto& t : m_trackerInfos)
    items.push_back(t.description());
  return rootDescription() + "trackerNumber:" + std::to_string(m_trackerNumber) + "\n" + "trackerInfos:\n" +
         listDescription(items);
}

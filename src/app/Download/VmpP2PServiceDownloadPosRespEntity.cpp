/*
 * Copies the two MP4 position replies into entity fields and announces each on the task queue.
 * Both parsers run the base parsing first, since the posts use identifiers this code does not set,
 * and store their own fields before posting. The notifications carry only part of the result; the
 * rest is read from the entity.
 */
#include "app/Download/VmpP2PServiceDownloadPosRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"

namespace note = vmp_kernel_note;

void VmpP2PServiceSetDownloadPosRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  const auto& r = reply.m_set_mp4_time_pos_resp();
  m_index = r.file_index();
  m_downloadTimePos = static_cast<uint64_t>(r.q_time());
  m_keyFrameTimePos = static_cast<uint64_t>(r.key_time());
  // Only the serial number is sent, so a receiver that needs the index or either position has to
  // get it from this entity.
  vmp_record::post(note::kSetDownloadPos, {}, {{note::kSerialNum, m_serialNumber}});
}

std::string VmpP2PServiceSetDownloadPosRespEntity::description() const {
  return rootDescription() + "底层返回设置任务下载位置:" + "index:" + std::to_string(m_index) + "|" +
         "downloadTimePos:" + std::to_string(m_downloadTimePos) + "|" +
         "keyFrameTimePos:" + std::to_string(m_keyFrameTimePos) + "|";
}

void VmpP2PServiceGetDownloadPosRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  const auto& r = reply.m_mp4info_resp();
  m_index = r.index();
  // The reply's r_old_time becomes the query time and its r_time the download time; swapping them
  // would exchange two values in the notification.
  m_queryTime = static_cast<uint64_t>(r.r_old_time());
  m_downloadTime = static_cast<uint64_t>(r.r_time());
  m_offset = static_cast<uint64_t>(r.r_offset());
  m_isLastKeyFrame = r.is_last_keyframe();
  vmp_record::post(note::kGetDownloadPos, {},
                   {{note::kHashId, m_hashId},
                    {note::kSerialNum, m_serialNumber},
                    {note::kDownloadTime, m_downloadTime},
                    {note::kQueryTime, m_queryTime}});
}

std::string VmpP2PServiceGetDownloadPosRespEntity::description() const {
  return rootDescription() + "底层返回任务下载位置信息:" + "index:" + std::to_string(m_index) + "|" +
         "downloadTime:" + std::to_string(m_downloadTime) + "|" + "queryTime:" + std::to_string(m_queryTime) +
         "|" + "isLastKeyFrame:" + std::to_string(m_isLastKeyFrame ? 1 : 0) + "|";
}

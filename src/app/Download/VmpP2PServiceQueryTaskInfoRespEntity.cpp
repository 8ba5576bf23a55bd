/*
 * Unpacks a reply's payload into task records and announces every record as soon as it is decoded.
 * fromRecord reads one slice by byte offset; parseRespMsg walks the slices, stores each record,
 * posts its figures on the task queue and queues a text on the main queue. Both announcements read
 * the stored record, so storing comes first.
 */
#include "app/Download/VmpP2PServiceQueryTaskInfoRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"
#include "app/Utility/VMStringTrans.h"

using namespace vmp_record;
namespace note = vmp_kernel_note;

VmpP2PServiceTaskInfoEntity VmpP2PServiceTaskInfoEntity::fromRecord(std::string_view r) {
  VmpP2PServiceTaskInfoEntity e;
  // Only the first 20 bytes are the hash; the next 20 are skipped, and reading goes on at 40.
  e.hashId = VMStringTrans::hashID40FromHashID20(r.substr(0, 20));
  e.status = i32(r, 40);
  e.errorCode = i32(r, 44);
  e.downloadProgress = u32(r, 48);
  e.downloadSpeed = u32(r, 52);
  e.uploadPeed = u32(r, 56);
  e.needTime = u32(r, 60);
  e.linkUsers = u32(r, 64);
  e.tempPeers = u32(r, 68);
  e.fileSize = i64(r, 72);
  e.globlePeerNumber = u32(r, 80);
  e.globleSeedNumber = u32(r, 84);
  std::wstring name;
  // The name ends at the first zero or after 260 characters, so a full field needs no terminator.
  // The last character sits at 88 + 4 * 259 = 1124 and ends where mediaFileStatus begins.
  for (size_t i = 0; i < kNameChars; ++i) {
    const uint32_t c = u32(r, 88 + 4 * i);
    if (c == 0) break;
    // Keeps the whole character only where wchar_t has 32 bits.
    name.push_back(static_cast<wchar_t>(c));
  }
  e.fileName = VMStringTrans::stringFromWString(name);
  e.mediaFileStatus = i32(r, 1128);
  return e;
}

// The unsigned figures are printed as signed, so a value with all bits set shows as -1.
std::string VmpP2PServiceTaskInfoEntity::description() const {
  return "hashID:" + hashId + "\n" + "mediaID:" + mediaId + "\n" + "errorCode:" + std::to_string(errorCode) +
         "\n|" + "status:" + std::to_string(status) + "\n" + "downloadProgress:" +
         std::to_string(static_cast<int32_t>(downloadProgress)) + "\n" +
         "downloadSpeed:" + std::to_string(static_cast<int32_t>(downloadSpeed)) + "\n" +
         "uploadPeed:" + std::to_string(static_cast<int32_t>(uploadPeed)) + "\n" +
         "needTime:" + std::to_string(static_cast<int32_t>(needTime)) + "\n" +
         "linkUsers:" + std::to_string(static_cast<int32_t>(linkUsers)) + "\n" +
         "tempPeers:" + std::to_string(static_cast<int32_t>(tempPeers)) + "\n" +
         "globlePeerNumber:" + std::to_string(static_cast<int32_t>(globlePeerNumber)) + "\n" +
         "globleSeedNumber:" + std::to_string(static_cast<int32_t>(globleSeedNumber)) + "\n" + "fileName:" +
         fileName + "\n" + "fileSize:" + std::to_string(fileSize) + "\n" +
         "mediaFileStatus:" + std::to_string(mediaFileStatus) + "\n";
}

void VmpP2PServiceQueryTaskInfoRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_taskNumber = reply.m_query_task_info_resp().file_num();
  const std::string_view payload = payloadOf(reply);
  constexpr size_t kSize = VmpP2PServiceTaskInfoEntity::kRecordSize;
  // Leaves without any notification when the count is not positive or not even one record fits.
  // The count has been stored by then.
  if (m_taskNumber < 1 || payload.size() < kSize) return;
  // A count of 3 with 3000 bytes gives two records, at 0 and 1132; a third would end at 3396.
  for (size_t offset = 0; m_arrayTaskInfos.size() < static_cast<size_t>(m_taskNumber) &&
                          offset + kSize <= payload.size();
       offset += kSize) {
    m_arrayTaskInfos.push_back(VmpP2PServiceTaskInfoEntity::fromRecord(payload.substr(offset, kSize)));
    // This reference is valid only until the next push_back, which may move the vector's elements.
    const auto& info = m_arrayTaskInfos.back();
    post(note::kQueryTaskInfo, {},
         {{note::kHashId, info.hashId},
          {note::kDownloadProgress, info.downloadProgress},
          {note::kDownloadSpeed, info.downloadSpeed},
          {note::kNeedTime, info.needTime},
          {note::kFileSize, info.fileSize},
          {note::kErrorCode, info.errorCode}});
    // description() covers the records read so far, not just this one: for the second of three,
    // the text says taskNumber 3 and lists two entries.
    postOnMainQueue(note::kQueryTaskListInfo, {{note::kDescription, description()}, {note::kHashId, info.hashId}});
  }
}

std::string VmpP2PServiceQueryTaskInfoRespEntity::description() const {
  std::vector<std::string> items;
  for (const auto& info : m_arrayTaskInfos)
    items.push_back(info.description());
  return rootDescription() + "底层返回任务下载信息:\n" + "serialNum:" + std::to_string(m_serialNumber) + "\n" +
         "taskNumber:" + std::to_string(m_taskNumber) + "\n" + "arrayTaskInfos:" + listDescription(items);
}

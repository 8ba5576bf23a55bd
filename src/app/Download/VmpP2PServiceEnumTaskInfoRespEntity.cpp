/*
 * Decodes an enumeration payload into a list of hash strings, keeps the list and posts a copy of
 * it. hashesOf reads the protobuf wire format by hand, while parseRespMsg supplies the payload and
 * sends the result. description() prints the kept list.
 */
#include "app/Download/VmpP2PServiceEnumTaskInfoRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"
#include "app/Utility/VMStringTrans.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>

using google::protobuf::internal::WireFormatLite;

std::vector<std::string> VmpP2PServiceEnumTaskInfoRespEntity::hashesOf(std::string_view payload) {
  std::vector<std::string> hashes;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(payload.data()),
                                            static_cast<int>(payload.size()));
  // Walk the repeated field entry by entry, so that a fault ends the list
  // without discarding the entries before it.
  while (true) {
    // ReadTag gives 0 at the end of the input and also for an invalid tag, so both end the loop.
    // An entry's tag is 10: field 1 shifted left by 3, plus wire type 2.
    const uint32_t tag = in.ReadTag();
    if (tag == 0) break;
    if (WireFormatLite::GetTagFieldNumber(tag) != 1 ||
        WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!WireFormatLite::SkipField(&in, tag)) break;
      continue;
    }
    std::string bytes;
    uint32_t length = 0;
    // A length above the int range turns negative in the cast, and ReadString refuses it, which
    // ends the list.
    if (!in.ReadVarint32(&length) || !in.ReadString(&bytes, static_cast<int>(length))) break;
    PBSocketInterface::ENUM_INFO::task_enum_info entry;
    if (!entry.ParsePartialFromString(bytes)) break;
    const std::string& son = entry.hash_id_son();
    // An entry without a hash is skipped, so the list can be shorter than the number of entries.
    if (son.empty()) continue;
    // The zeroed buffer gives the converter 20 bytes in every case: a shorter hash is padded with
    // zeros, a longer one cut.
    char raw[20] = {};
    std::memcpy(raw, son.data(), std::min<size_t>(son.size(), sizeof raw));
    hashes.push_back(VMStringTrans::hashID40FromHashID20(static_cast<const void*>(raw)));
  }
  return hashes;
}

void VmpP2PServiceEnumTaskInfoRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  m_arrayTaskInfos = hashesOf(payloadOf(reply));
  // The notification gets its own array, so moving it away leaves m_arrayTaskInfos intact for the
  // getter and description().
  pf::Array hashes(m_arrayTaskInfos.begin(), m_arrayTaskInfos.end());
  vmp_record::post(vmp_kernel_note::kEnumTaskInfo, pf::Value(std::move(hashes)), {});
}

std::string VmpP2PServiceEnumTaskInfoRespEntity::description() const {
  return rootDescription() + "底层返回Enum任务信息:" + "serialNum:" + std::to_string(m_serialNumber) + "|" +
         "taskNumber:" + std::to_string(m_taskNumber) + "|" + "arrayTaskInfos:" +
         vmp_record::listDescription(m_arrayTaskInfos);
}

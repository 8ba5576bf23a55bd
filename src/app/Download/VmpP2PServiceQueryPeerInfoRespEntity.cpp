/*
 * Unpacks a reply's payload into peer records and queues a text listing of them on the main queue.
 * parseRespMsg cuts the payload into fixed-size slices, fromRecord decodes each slice by byte
 * offset, and the two description() methods build the text. The listing is made from the stored
 * records, so it has to be built after the loop.
 */
#include "app/Download/VmpP2PServiceQueryPeerInfoRespEntity.h"

#include "app/Download/VmpKernelNotifications.h"

using namespace vmp_record;

// Checks no length itself; the caller passes slices of exactly kRecordSize bytes. The last field
// starts at 74 and takes 4 bytes, which gives the 78.
VmpP2PServicePeerInfoEntity VmpP2PServicePeerInfoEntity::fromRecord(std::string_view r) {
  VmpP2PServicePeerInfoEntity e;
  e.port = u16(r, 0);
  // The address bytes are already in printing order. The cast to uint8_t is needed because char
  // may be signed: byte 0xC0 would otherwise print as -64 instead of 192.
  e.ipAddress = std::to_string(static_cast<uint8_t>(r[2])) + "." + std::to_string(static_cast<uint8_t>(r[3])) + "." +
                std::to_string(static_cast<uint8_t>(r[4])) + "." + std::to_string(static_cast<uint8_t>(r[5]));
  e.natType = u16(r, 6);
  e.downloadProgress = u32(r, 8);
  e.downloadRate = u32(r, 12);
  e.uploadRate = u32(r, 16);
  e.downloadedBytes = u32(r, 20);
  e.uploadedBytes = u32(r, 24);
  e.mode = i32(r, 28);
  e.d_interest = r[32] != 0;
  e.u_interest = r[33] != 0;
  // The two one-byte flags before this put the remaining 4-byte fields at offsets that are not
  // multiples of 4, so an ordinary struct laid over the record would not match it.
  e.d_unchoke = i32(r, 34);
  e.u_unchoke = i32(r, 38);
  e.d_reqs = u32(r, 42);
  e.u_reqs = u32(r, 46);
  e.vendor = i32(r, 50);
  e.location = i32(r, 54);
  e.masks = i32(r, 58);
  e.urgencyRequestSent = i32(r, 62);
  e.urgencyRequestRecieved = i32(r, 66);
  e.peerDownloadRate = u32(r, 70);
  e.peerUploadRate = u32(r, 74);
  return e;
}

namespace {
std::string p2p_service_query_peer_info_resp_entity_line(const char* name, long long v) {
  return std::string(name) + ":" + std::to_string(v) + "\n";
}
} // namespace

// The request counts and the two peer rates are printed as signed numbers, the other unsigned
// fields as they are. With all bits set, d_reqs prints -1 but downloadRate prints 4294967295.
std::string VmpP2PServicePeerInfoEntity::description() const {
  return p2p_service_query_peer_info_resp_entity_line("port", port) + "ipAddress:" + ipAddress +
         "\n" + p2p_service_query_peer_info_resp_entity_line("natType", natType) +
         p2p_service_query_peer_info_resp_entity_line("downloadProgress", downloadProgress) +
         p2p_service_query_peer_info_resp_entity_line("downloadRate", downloadRate) +
         p2p_service_query_peer_info_resp_entity_line("uploadRate", uploadRate) +
         p2p_service_query_peer_info_resp_entity_line("downloadedBytes", downloadedBytes) +
         p2p_service_query_peer_info_resp_entity_line("uploadedBytes", uploadedBytes) +
         p2p_service_query_peer_info_resp_entity_line("mode", mode) +
         "d_interest:" + (d_interest ? "I" : "-") + "\n" +
         "u_interest:" + (u_interest ? "I" : "-") + "\n" +
         p2p_service_query_peer_info_resp_entity_line("d_unchoke", d_unchoke) +
         p2p_service_query_peer_info_resp_entity_line("u_unchoke", u_unchoke) +
         p2p_service_query_peer_info_resp_entity_line("d_reqs", static_cast<int32_t>(d_reqs)) +
         p2p_service_query_peer_info_resp_entity_line("u_reqs", static_cast<int32_t>(u_reqs)) +
         p2p_service_query_peer_info_resp_entity_line("vendor", vendor) +
         p2p_service_query_peer_info_resp_entity_line("location", location) +
         p2p_service_query_peer_info_resp_entity_line("masks", masks) +
         p2p_service_query_peer_info_resp_entity_line("urgencyRequestSent", urgencyRequestSent) +
         p2p_service_query_peer_info_resp_entity_line("urgencyRequestRecieved",
                                                      urgencyRequestRecieved) +
         p2p_service_query_peer_info_resp_entity_line("peerDownloadRate",
                                                      static_cast<int32_t>(peerDownloadRate)) +
         p2p_service_query_peer_info_resp_entity_line("peerUploadRate",
                                                      static_cast<int32_t>(peerUploadRate));
}

void VmpP2PServiceQueryPeerInfoRespEntity::parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) {
  VmpP2PServiceRespEntity::parseRespMsg(reply);
  // Keeps the count the reply states, which can be larger than the number of records read.
  m_peerNumber = reply.m_query_peer_info_resp().peer_num();
  const std::string_view payload = payloadOf(reply);
  constexpr size_t kSize = VmpP2PServicePeerInfoEntity::kRecordSize;
  // Without this test a negative count would become a huge size_t in the loop condition and no
  // longer limit the loop.
  if (m_peerNumber >= 1) {
    // Stops at the stated count or at the last whole record, whichever comes first. With a count
    // of 3 and 200 bytes, records at 0 and 78 are read; a third would end at 234, so the last 44
    // bytes are ignored.
    for (size_t o = 0; m_peerInfos.size() < static_cast<size_t>(m_peerNumber) && o + kSize <= payload.size();
         o += kSize)
      m_peerInfos.push_back(VmpP2PServicePeerInfoEntity::fromRecord(payload.substr(o, kSize)));
  }
  postOnMainQueue(vmp_kernel_note::kQueryTaskPeerInfo, {{vmp_kernel_note::kDescription, description()}});
}

// Shows the stated count beside the records held, so a short payload is visible in the text.
std::string VmpP2PServiceQueryPeerInfoRespEntity::description() const {
  std::vector<std::string> items;
  for (const auto& p : m_peerInfos)
    items.push_back(p.description());
  return rootDescription() + "peerNumber:" + std::to_string(m_peerNumber) + "\n" + "peerInfos:\n" +
         listDescription(items);
}

#pragma once
// Peer information (reply 520): peer_num packed records of 78 bytes in the
// payload, little-endian except the address:
//   0 port u16 | 2 IPv4 (network order) | 6 natType u16 | 8 downloadProgress u32 |
//   12 downloadRate | 16 uploadRate | 20 downloadedBytes | 24 uploadedBytes (u32) |
//   28 mode i32 | 32 d_interest u8 | 33 u_interest u8 | 34 d_unchoke i32 |
//   38 u_unchoke i32 | 42 d_reqs u32 | 46 u_reqs u32 | 50 vendor | 54 location |
//   58 masks | 62 urgencyRequestSent | 66 urgencyRequestRecieved (i32) |
//   70 peerDownloadRate u32 | 74 peerUploadRate u32
// Queues "Notification_QueryTaskPeerInfo" with "description" on the main
// queue, also when no record was read.

#include "app/Download/VmpP2PServiceRespEntity.h"

#include <vector>

class VmpP2PServicePeerInfoEntity {
public:
  static constexpr size_t kRecordSize = 78;
  static VmpP2PServicePeerInfoEntity fromRecord(std::string_view record); // REQUIRES: kRecordSize bytes
  std::string description() const;

  int32_t port = 0;
  std::string ipAddress;
  int32_t natType = 0;
  uint32_t downloadProgress = 0, downloadRate = 0, uploadRate = 0, downloadedBytes = 0, uploadedBytes = 0;
  int32_t mode = 0;
  bool d_interest = false, u_interest = false;
  int32_t d_unchoke = 0, u_unchoke = 0;
  uint32_t d_reqs = 0, u_reqs = 0;
  int32_t vendor = 0, location = 0, masks = 0, urgencyRequestSent = 0, urgencyRequestRecieved = 0;
  uint32_t peerDownloadRate = 0, peerUploadRate = 0;
};

class VmpP2PServiceQueryPeerInfoRespEntity : public VmpP2PServiceRespEntity {
public:
  void parseRespMsg(const PBSocketInterface::UI_MSG_RESP& reply) override;
  std::string description() const override;
  int32_t peerNumber() const { return m_peerNumber; }
  const std::vector<VmpP2PServicePeerInfoEntity>& peerInfos() const { return m_peerInfos; }

protected:
  const char* className() const override { return "VmpP2PServiceQueryPeerInfoRespEntity"; }

private:
  int32_t m_peerNumber = 0;
  std::vector<VmpP2PServicePeerInfoEntity> m_peerInfos;
};

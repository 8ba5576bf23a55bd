/*
 * Declares a plain record of task details and the reply entity that may own one. The entity adds a
 * file number and a shared pointer to the record, and exposes both read-only through getters.
 */
#pragma once
// Task detail (reply 517): only the common fields are read and nothing is
// posted; the detail record type exists for the diagnostic text.

#include "app/Download/VmpP2PServiceRespEntity.h"

#include <memory>
#include <vector>

class VmpP2PServiceDetailInfEntity {
public:
  std::string description() const;

  int32_t status = 0, subFileNumber = 0, startUpTime = 0, totalPeers = 0, totalSeeds = 0;
  int32_t headPieceReady = 0, tailPieceReady = 0, group = 0, mediaFileStatus = 0;
  uint32_t playPosition = 0, slideWindowStart = 0, linkUsers = 0, tempPeers = 0, pieceSize = 0, privilege = 0;
  std::vector<std::string> runningStatus;
  std::string url, fileName, vmpSavingPath, fileSavingPath;
  uint32_t downloadProgress = 0, downloadSpeed = 0, uploadPeed = 0, needTime = 0;
};

// Does not override parseRespMsg, so the base class's version handles this reply.
class VmpP2PServiceQueryDetailInfoRespEntity : public VmpP2PServiceRespEntity {
public:
  std::string description() const override;

  int64_t fileNumber() const { return m_fileNumber; }
  // May be null, which is its initial state, so check it before use. Copying the returned pointer
  // shares the record and keeps it alive after the entity is gone.
  const std::shared_ptr<VmpP2PServiceDetailInfEntity>& taskDetailInfo() const { return m_taskDetailInfo; }

protected:
  const char* className() const override { return "VmpP2PServiceQueryDetailInfoRespEntity"; }

private:
  int64_t m_fileNumber = 0;
  std::shared_ptr<VmpP2PServiceDetailInfEntity> m_taskDetailInfo;
};

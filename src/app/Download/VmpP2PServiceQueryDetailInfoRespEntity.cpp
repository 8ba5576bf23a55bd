/*
 * Builds the diagnostic text for a task-detail reply, one "name:value" line per field. The reply's
 * description() puts the common prefix and file number first and then appends the text of the
 * detail record, if there is one. Nothing here changes state.
 */
#include "app/Download/VmpP2PServiceQueryDetailInfoRespEntity.h"

namespace {
// Taking long long lets both int32_t and uint32_t fields pass without loss, so a large unsigned
// value is not printed as negative.
std::string line(const char* name, long long v) { return std::string(name) + ":" + std::to_string(v) + "\n"; }
std::string line(const char* name, const std::string& v) { return std::string(name) + ":" + v + "\n"; }
} // namespace

// runningStatus comes last because it is a list and may cover several lines.
std::string VmpP2PServiceDetailInfEntity::description() const {
  return line("status", status) + line("subFileNumber", subFileNumber) + line("playPosition", playPosition) +
         line("slideWindowStart", slideWindowStart) + line("startUpTime", startUpTime) +
         line("downloadProgress", downloadProgress) + line("downloadSpeed", downloadSpeed) +
         line("uploadPeed", uploadPeed) + line("needTime", needTime) + line("linkUsers", linkUsers) +
         line("tempPeers", tempPeers) + line("totalPeers", totalPeers) + line("totalSeeds", totalSeeds) +
         line("pieceSize", pieceSize) + line("privilege", privilege) + line("headPieceReady", headPieceReady) +
         line("tailPieceReady", tailPieceReady) + line("group", group) + line("mediaFileStatus", mediaFileStatus) +
         line("url", url) + line("fileName", fileName) + line("vmpSavingPath", vmpSavingPath) +
         line("fileSavingPath", fileSavingPath) + "runningStatus:\n" + vmp_record::listDescription(runningStatus);
}

std::string VmpP2PServiceQueryDetailInfoRespEntity::description() const {
  return rootDescription() + line("fileNumber", m_fileNumber) + "taskDetailInfo:\n" +
         (m_taskDetailInfo ? m_taskDetailInfo->description() : std::string());
}

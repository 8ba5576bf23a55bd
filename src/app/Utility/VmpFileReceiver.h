#pragma once
// A body receiver that writes the body to an existing file, from its start
// or appended. It never creates the file: the downloader makes it first, so a
// missing file refuses the body.

#include "app/Utility/VmpCurlHandles.h"
#include "app/Utility/VmpReponseBodyReceiver.h"

class VmpFileReceiver : public VmpReponseBodyReceiver {
public:
  enum class Mode { kWriteFromStart, kAppend };

  VmpFileReceiver(std::string filePath, Mode mode) : m_filePath(std::move(filePath)), m_mode(mode) {}

  // False unless a regular file exists at the path; opens it once.
  bool prepareReadBody(VmpHttpRequest& request) override;
  // One write of all bytes; a failed write closes the file and records why.
  int64_t appendData(std::string_view data) override;
  // Flushes and closes; false when a write or the flush failed.
  bool appendBytesCompleted(VmpHttpRequest& request) override;
  int64_t totalBytesRead() const override { return m_bytesReaded; }
  std::optional<std::string> responseString() const override { return std::nullopt; }
  std::optional<VmpError> error() const override { return m_error; }

  const std::string& filePath() const { return m_filePath; }

private:
  const std::string m_filePath;
  const Mode m_mode;
  VmpFile m_stream;
  bool m_streamFailed = false;
  int64_t m_bytesReaded = 0;
  std::optional<VmpError> m_error;
};

#pragma once
// A request that downloads its URL into a file. The body goes to a temporary
// file first and is moved to the final path only once it is complete, so an
// interrupted download can be resumed later from the bytes already there
// (supportResumedDownload): a size probe (a GET ended after its headers)
// decides whether to ask for the rest, take the file as complete, or start
// over. Started and reported like any request.
//
// An error status (400 and above, to the probe or to the transfer) or a 3xx
// that is the final answer (a 304 to a conditional request, a redirect
// without a target: nothing to store) is not the file: the transfer ends at
// the end of the headers, the error page reaches neither file, both files
// stay as they were, and the request fails with kBodyIncomplete (code 5), as
// any download whose body was not stored.
//
// Threads: as VmpHttpRequest; run() and readBodyCompleted() on the transfer's.

#include "app/Utility/VmpHttpRequest.h"

#include <cstdint>
#include <optional>
#include <string>

class VmpFileDownloader : public VmpHttpRequest {
public:
  // nullptr for an invalid URL or an empty final path. An empty temporary
  // path becomes the platform's tmp folder + the final file's name + ".tmp".
  static std::shared_ptr<VmpFileDownloader> initWithStringUrl(const std::string& url, const std::string& filePath,
                                                              const std::string& tempFilePath = {});

  bool supportResumedDownload() const { return m_supportResumedDownload; }
  void setSupportResumedDownload(bool value) { m_supportResumedDownload = value; }
  const std::string& filePath() const { return m_filePath; }
  const std::string& tempFilePath() const { return m_tempFilePath; }
  // The file-system error of the last failed removal or move.
  const std::optional<VmpError>& fileError() const { return m_fileError; }

  bool checkTempFilePath();
  // Makes sure the temporary file exists; `size` becomes its length.
  bool prepareDownloadFile(uint64_t& size);

  int run() override;
  void beginAttempt(int attempt) override;
  bool readBodyCompleted() override;

protected:
  // An error page is not the file, nor is a 3xx that was the final answer
  // (a 304 to a conditional request, a redirect without a target).
  bool acceptsFinalStatus(int32_t statusCode) const override { return statusCode < 300; }

private:
  VmpFileDownloader(std::string absoluteUrl, std::string filePath, std::string tempFilePath);
  const std::string m_filePath;
  std::string m_tempFilePath;
  bool m_supportResumedDownload = false;
  std::optional<VmpError> m_fileError;
  // Where the body of this run starts in the temporary file; nullopt: the
  // transfer was not needed (the file was found complete).
  std::optional<uint64_t> m_bodyOffset;
};

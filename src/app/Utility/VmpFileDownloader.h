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
// without a target: nothing to store) is a failed download, never a file:
// the transfer ends at the end of the headers,
// the error page reaches neither file, both files stay as they were, and the
// request fails with kHttpErrorStatus (libcurl's code 22).
//
// A download that moves less than kDefaultLowSpeedLimit bytes a second for
// kDefaultLowSpeedTime seconds (a server that stalls, after its headers or
// in the body) ends timed out (code 2); the temporary file keeps what came.
// Both are the configuration's lowSpeedLimit and lowSpeedTime, which a caller
// may change before the start (0 turns the check off).
//
// A server that keeps just above that (a byte a second for ever) is stopped
// by the whole-transfer bound: kDefaultAverageSpeedGrace seconds plus one
// second for every kDefaultMinAverageSpeed bytes of the file (the bytes this
// run asks for, or those that came when the server gave no length), after
// which the download ends timed out with the reason in its error; the
// temporary file keeps what came. The configuration's minAverageSpeed and
// averageSpeedGrace (0 turns it off).
//
// Threads: as VmpHttpRequest; run() and readBodyCompleted() on the transfer's.

#include "app/Utility/VmpHttpRequest.h"

#include <cstdint>
#include <optional>
#include <string>

class VmpFileDownloader : public VmpHttpRequest {
public:
  static constexpr int64_t kDefaultLowSpeedLimit = 1; // bytes a second
  static constexpr int64_t kDefaultLowSpeedTime = 30; // seconds
  // 4 KiB/s on average is below the slowest mobile link the application
  // downloads over; the minute of grace covers connecting, redirects and a
  // slow start.
  static constexpr int64_t kDefaultMinAverageSpeed = 4096; // bytes a second
  static constexpr int64_t kDefaultAverageSpeedGrace = 60; // seconds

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
  // Removes the temporary file when it is empty (a failed download leaves
  // no empty file; one with bytes stays to be resumed).
  void dropEmptyTempFile();

  const std::string m_filePath;
  std::string m_tempFilePath;
  bool m_supportResumedDownload = false;
  std::optional<VmpError> m_fileError;
  // Where the body of this run starts in the temporary file; nullopt: the
  // transfer was not needed (the file was found complete).
  std::optional<uint64_t> m_bodyOffset;
};

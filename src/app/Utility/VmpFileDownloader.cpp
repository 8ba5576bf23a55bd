#include "app/Utility/VmpFileDownloader.h"

#include "app/Utility/VmpDefaultReceiver.h"
#include "app/Utility/VmpFileReceiver.h"
#include "platform/AppHome.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

VmpError fileErrorFrom(const std::string& what, int err) {
  return VmpError{kVmpFileErrorDomain, err, what + ": " + std::strerror(err)};
}

} // namespace

VmpFileDownloader::VmpFileDownloader(std::string absoluteUrl, std::string filePath, std::string tempFilePath)
    : VmpHttpRequest(std::move(absoluteUrl)), m_filePath(std::move(filePath)), m_tempFilePath(std::move(tempFilePath)) {}

std::shared_ptr<VmpFileDownloader> VmpFileDownloader::initWithStringUrl(const std::string& url,
                                                                        const std::string& filePath,
                                                                        const std::string& tempFilePath) {
  auto absolute = vmpAbsoluteUrl(url);
  if (!absolute || filePath.empty()) return nullptr;
  return std::shared_ptr<VmpFileDownloader>(new VmpFileDownloader(std::move(*absolute), filePath, tempFilePath));
}

bool VmpFileDownloader::checkTempFilePath() {
  if (!m_tempFilePath.empty()) return true;
  if (m_filePath.empty()) return false;
  const auto name = std::filesystem::path(m_filePath).filename().string();
  // A final path ending in "/" has no name: every such download would share
  // the one file "<tmp>/.tmp" and resume from another's bytes.
  if (name.empty()) return false;
  m_tempFilePath = platform::foundation::AppHome::tmp() + "/" + name + ".tmp";
  return true;
}

bool VmpFileDownloader::prepareDownloadFile(uint64_t& size) {
  size = 0;
  if (!checkTempFilePath()) return false;
  struct stat st {};
  if (::stat(m_tempFilePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  VmpFile created(std::fopen(m_tempFilePath.c_str(), "wb"));
  return created != nullptr;
}

int VmpFileDownloader::run() {
  uint64_t existing = 0;
  if (!prepareDownloadFile(existing)) return CURLE_FAILED_INIT;
  bool append = false;
  if (m_supportResumedDownload && existing > 0) {
    auto probe = VmpHttpRequest::initWithStringUrl(url());
    probe->config().noBody = true;
    // The probe runs under the download's own bounds and headers: without a
    // time-out it would wait for ever on a server that never answers
    // (cancel() does not reach it), and without the headers a server that
    // wants them would answer it with an error page and fail the resume.
    probe->config().timeout = config().timeout;
    probe->config().maxRedirects = config().maxRedirects;
    probe->config().lowSpeedLimit = config().lowSpeedLimit;
    probe->config().lowSpeedTime = config().lowSpeedTime;
    probe->header() = header();
    if (!probe->startSynchronous()) return probe->curlCode();
    if (!acceptsFinalStatus(probe->response().statusCode())) {
      // An error page whose length happens to equal the temporary file's
      // must not pass for the rest of the download.
      response() = probe->response().copy();
      refuseStatus(probe->response().statusCode());
      m_bodyOffset.reset();
      return CURLE_OK;
    }
    const auto length = static_cast<uint64_t>(probe->response().contentLength());
    if (length == existing) {
      response() = probe->response().copy();
      setReceiver(std::make_shared<VmpDefaultReceiver>(static_cast<int64_t>(length), std::nullopt));
      m_bodyOffset.reset();
      return CURLE_OK;
    }
    if (length > existing) {
      config().resumeFrom = static_cast<int64_t>(existing);
      append = true;
    }
  }
  m_bodyOffset = append ? existing : 0;
  setReceiver(std::make_shared<VmpFileReceiver>(
      m_tempFilePath, append ? VmpFileReceiver::Mode::kAppend : VmpFileReceiver::Mode::kWriteFromStart));
  return VmpHttpRequest::run();
}

void VmpFileDownloader::beginAttempt(int attempt) {
  VmpHttpRequest::beginAttempt(attempt);
  if (attempt == 0 || !m_bodyOffset) return;
  // A retry asks for the same range again: drop what the failed attempt
  // wrote, or those bytes would stand twice in the file.
  if (::truncate(m_tempFilePath.c_str(), static_cast<off_t>(*m_bodyOffset)) != 0) {
    m_fileError = fileErrorFrom("truncate " + m_tempFilePath, errno);
  }
  setReceiver(std::make_shared<VmpFileReceiver>(m_tempFilePath, VmpFileReceiver::Mode::kAppend));
}

bool VmpFileDownloader::readBodyCompleted() {
  // An answer that never got to its body, or one that is not the file (an
  // error page, a 3xx that was not followed) stored nothing: the temporary
  // file must not replace the final one.
  const bool stored = response().isReadResponseHeadersFinished() &&
                      acceptsFinalStatus(response().statusCode()) &&
                      VmpHttpRequest::readBodyCompleted() && !(receiver() && receiver()->error()) &&
                      curlCodeOfTransfer() == CURLE_OK;
  if (!stored) return false;
  std::error_code ec;
  if (std::filesystem::exists(m_filePath, ec)) {
    if (!std::filesystem::remove(m_filePath, ec)) {
      m_fileError = VmpError{kVmpFileErrorDomain, ec.value(), "remove " + m_filePath + ": " + ec.message()};
      return false;
    }
  }
  std::filesystem::rename(m_tempFilePath, m_filePath, ec);
  if (ec) {
    m_fileError = VmpError{kVmpFileErrorDomain, ec.value(), "move " + m_tempFilePath + ": " + ec.message()};
    return false;
  }
  return true;
}

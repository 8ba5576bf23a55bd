#include "app/Utility/VMPFtpImpl.h"

#include "app/Utility/VmpHttpRequestPerformer.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

// An exception must not unwind through libcurl's C frames (the process
// ends): it fails the upload instead.
size_t readForUpload(char* buffer, size_t size, size_t count, void* user) {
  try {
    const int64_t given = static_cast<VMPFtpImpl*>(user)->onStreamEventHasSpaceAvailable(buffer, size * count);
    return given < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(given);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

const char* eventName(VMPFtpStreamEvent event) {
  switch (event) {
  case VMPFtpStreamEvent::kNone:
    return "NSStreamEventNone";
  case VMPFtpStreamEvent::kOpenCompleted:
    return "NSStreamEventOpenCompleted";
  case VMPFtpStreamEvent::kHasBytesAvailable:
    return "NSStreamEventHasBytesAvailable";
  case VMPFtpStreamEvent::kEndEncountered:
    return "NSStreamEventEndEncountered";
  default:
    return nullptr;
  }
}

} // namespace

VMPFtpImpl::VMPFtpImpl(std::string filePathName, std::string ftpURL, std::string ftpName, std::string userName,
                       std::string password)
    : m_filePathName(std::move(filePathName)), m_ftpURL(std::move(ftpURL)), m_ftpName(std::move(ftpName)),
      m_userNmae(std::move(userName)), m_password(std::move(password)) {}

VMPFtpImpl::~VMPFtpImpl() = default;

std::shared_ptr<VMPFtpImpl> VMPFtpImpl::initWithFilePathName(std::string filePathName, std::string ftpURL,
                                                             std::string ftpName, std::string userName,
                                                             std::string password) {
  return std::shared_ptr<VMPFtpImpl>(new VMPFtpImpl(std::move(filePathName), std::move(ftpURL), std::move(ftpName),
                                                    std::move(userName), std::move(password)));
}

void VMPFtpImpl::setStreamDelegate(std::weak_ptr<VMPFtpStreamDelegate> delegate) {
  std::lock_guard lock(m_mutex);
  m_streamDelegate = std::move(delegate);
}

bool VMPFtpImpl::uploadStart(std::shared_ptr<platform::dispatch::Queue> eventQueue) {
  if (!initStream()) {
    setFtpSendState(kFailed);
    return false;
  }
  setAccount();
  // Read before the transfer starts: read after, an upload that failed at
  // once on its worker answered false here and reported its error event as
  // well, so the caller took one failure for two.
  const bool started = ftpSendState() == kSending;
  {
    std::lock_guard lock(m_mutex);
    m_eventQueue = eventQueue ? std::move(eventQueue) : platform::dispatch::main_queue();
    m_transferQueue = platform::dispatch::global_queue(platform::dispatch::Priority::kBackground);
    m_transferQueue->async([self = shared_from_this()] { self->transfer(); });
  }
  return started;
}

bool VMPFtpImpl::initStream() {
  auto folder = vmpAbsoluteUrl(m_ftpURL);
  m_fileStream.reset(std::fopen(m_filePathName.c_str(), "rb"));
  struct stat st {};
  // A folder opens for reading here and fails only at its first read, after
  // the login: it counts as a file that cannot be opened, so no empty
  // remote file is left behind.
  if (!folder || !m_fileStream || ::fstat(fileno(m_fileStream.get()), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  m_fileSize = static_cast<uint64_t>(st.st_size);
  m_networkStream = vmpCurlEasyInit();
  if (!m_networkStream) return false;
  char* escaped = curl_easy_escape(m_networkStream.get(), m_ftpName.c_str(), static_cast<int>(m_ftpName.size()));
  if (escaped == nullptr) return false;
  m_remoteUrl = *folder;
  if (m_remoteUrl.empty() || m_remoteUrl.back() != '/') m_remoteUrl += '/';
  m_remoteUrl += escaped;
  curl_free(escaped);

  CURL* easy = m_networkStream.get();
  curl_easy_setopt(easy, CURLOPT_URL, m_remoteUrl.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_fileSize));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readForUpload);
  curl_easy_setopt(easy, CURLOPT_READDATA, this);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  m_connectTo = vmpCurlSlist(VmpHttpRequestPerformer::connectTo());
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, m_connectTo.get());
  return true;
}

void VMPFtpImpl::setAccount() {
  curl_easy_setopt(m_networkStream.get(), CURLOPT_USERNAME, m_userNmae.c_str());
  curl_easy_setopt(m_networkStream.get(), CURLOPT_PASSWORD, m_password.c_str());
}

void VMPFtpImpl::setFileStream(VmpFile file) {
  m_fileStream = std::move(file);
  m_bufferOffset = 0;
  m_bufferLimit = 0;
}

int64_t VMPFtpImpl::onStreamEventHasSpaceAvailable(char* destination, size_t capacity) {
  if (m_bufferOffset == m_bufferLimit) {
    // A read after the file was closed would go through a null.
    if (!m_fileStream) return 0;
    const size_t n = std::fread(m_buffer.data(), 1, m_buffer.size(), m_fileStream.get());
    if (n == 0) {
      if (std::ferror(m_fileStream.get())) {
        setFtpSendState(kFailed);
        return -1;
      }
      return 0;
    }
    m_bufferOffset = 0;
    m_bufferLimit = n;
  }
  const auto given = static_cast<size_t>(std::min<uint64_t>(m_bufferLimit - m_bufferOffset, capacity));
  std::memcpy(destination, m_buffer.data() + m_bufferOffset, given);
  m_bufferOffset += given;
  return static_cast<int64_t>(given);
}

void VMPFtpImpl::transfer() {
  handleEvent(VMPFtpStreamEvent::kOpenCompleted);
  const CURLcode code = curl_easy_perform(m_networkStream.get());
  // Closing the handle ends the FTP session; the file goes with it.
  m_networkStream.reset();
  m_fileStream.reset();
  // "Sent" only once the server confirmed the stored file: set when the
  // last block left the file, it told the user a report had arrived that
  // the server then refused or lost with a dropped connection.
  if (code == CURLE_OK && ftpSendState() == kSending) {
    setFtpSendState(kSent);
    handleEvent(VMPFtpStreamEvent::kEndEncountered);
  } else {
    setFtpSendState(kFailed);
    handleEvent(VMPFtpStreamEvent::kErrorOccurred);
  }
}

void VMPFtpImpl::handleEvent(VMPFtpStreamEvent event) {
  if (const char* name = eventName(event)) platform::PlatformLog::write(name);
  std::shared_ptr<platform::dispatch::Queue> queue;
  {
    std::lock_guard lock(m_mutex);
    queue = m_eventQueue;
  }
  if (!queue) return;
  queue->async([self = shared_from_this(), event] {
    std::shared_ptr<VMPFtpStreamDelegate> delegate;
    {
      std::lock_guard lock(self->m_mutex);
      delegate = self->m_streamDelegate.lock();
    }
    if (delegate) delegate->streamHandleEvent(*self, event);
  });
}

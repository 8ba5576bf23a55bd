#pragma once
// One item of a batch download: where to fetch it, where its partial and its
// finished file go, the request time-out, and the caller's own object. The
// URL is the item's identity inside a batch.
//
// Threads: created by the caller; `size` is written on the batch's queue when
// the item succeeds and read by the delegate after the event.

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DLActorData {
public:
  static constexpr uint64_t kNoTimeout = ~uint64_t{0};
  static constexpr uint64_t kDefaultTimeoutSeconds = 100;

  // nullptr when the URL, the temporary path or the save path is empty.
  static std::shared_ptr<DLActorData> DLActorDataWithURL(std::string url, std::string tempPath, std::string savePath,
                                                         std::any assistantObj = {},
                                                         uint64_t timeoutSecondes = kDefaultTimeoutSeconds);
  DLActorData(std::string url, std::string tempPath, std::string savePath, std::any assistantObj,
              uint64_t timeoutSecondes);

  const std::string& url() const { return m_url; }
  const std::string& tempPath() const { return m_tempPath; }
  const std::string& savePath() const { return m_savePath; }
  uint64_t timeoutSeconds() const { return m_timeoutSeconds; }
  // The time-out the request gets: kNoTimeout ("no value") becomes 0, none.
  int64_t requestTimeout() const {
    return m_timeoutSeconds == kNoTimeout ? 0 : static_cast<int64_t>(m_timeoutSeconds);
  }
  uint64_t size() const { return m_size.load(); }
  void setSize(uint64_t size) { m_size.store(size); }
  const std::any& assistantObj() const { return m_assistantObj; }
  void setAssistantObj(std::any object) { m_assistantObj = std::move(object); }

private:
  const std::string m_url;
  const std::string m_tempPath;
  const std::string m_savePath;
  const uint64_t m_timeoutSeconds;
  std::atomic<uint64_t> m_size{0};
  std::any m_assistantObj;
};

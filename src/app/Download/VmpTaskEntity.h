#pragma once
// The one record of a media file the kernel downloads or streams: an
// episode downloaded for offline viewing, or an episode, short video or
// live channel being played. It carries the file's identity, the folder the
// kernel keeps it in, download and kernel-task states, progress, speed and
// playable seconds; it builds the task URL and fetches its own download or
// play information from the web API (request keys 146, 97, 98, 99), telling
// its weak delegate when each request ends (successful or not).
//
// Texts are UTF-8; an empty text counts as missing.
//
// Threads: records are created and changed on the task queue
// ("com.velmorin.task"); web-API completions hop there before touching the
// record. Screens read records on the main thread after the store's refresh
// notification announced the change; what the task queue rewrites on a
// record already shown (progress, states, the texts of an information reply,
// the error text, the picture) is a shared scalar or value, read whole.
// Records are shared_ptr-owned.

#include "app/Download/VmpP2PCmd.h"
#include "app/Utility/VmpFoundation.h"
#include "app/Utility/VmpWebApiPort.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

class VmpTaskEntity;
class VmpMediaDownloadInfoEntity;

// A record's scalar that one thread writes while another reads it: relaxed
// atomic loads and stores (each value whole, no order implied), copied and
// used like the plain value.
template <class T>
class VmpSharedScalar {
public:
  VmpSharedScalar(T value = T()) : m_value(value) {} // NOLINT: stands in for a plain T
  VmpSharedScalar(const VmpSharedScalar& other) : m_value(other.load()) {}
  VmpSharedScalar& operator=(const VmpSharedScalar& other) {
    store(other.load());
    return *this;
  }
  VmpSharedScalar& operator=(T value) {
    store(value);
    return *this;
  }
  operator T() const { return load(); } // NOLINT: reads as a plain T
  T load() const { return m_value.load(std::memory_order_relaxed); }
  void store(T value) { m_value.store(value, std::memory_order_relaxed); }

private:
  std::atomic<T> m_value;
};

// A record's text (or list of texts) that one thread rewrites while another
// reads it: every read copies the whole value out under the field's own
// lock, every write replaces it whole. No lock is held outside these calls,
// so it never takes part in a lock order.
template <class T>
class VmpSharedValue {
public:
  VmpSharedValue() = default;
  VmpSharedValue(T value) : m_value(std::move(value)) {}                         // NOLINT: stands in for a plain T
  VmpSharedValue(const char* text) requires std::is_same_v<T, std::string> : m_value(text) {} // NOLINT
  VmpSharedValue(const VmpSharedValue& other) : m_value(other.get()) {}
  VmpSharedValue& operator=(const VmpSharedValue& other) {
    if (this != &other) set(other.get());
    return *this;
  }
  VmpSharedValue& operator=(T value) {
    set(std::move(value));
    return *this;
  }
  VmpSharedValue& operator=(const char* text) requires std::is_same_v<T, std::string> {
    set(T(text));
    return *this;
  }
  operator T() const { return get(); } // NOLINT: reads as a plain T
  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void set(T value) {
    std::lock_guard lock(m_mutex);
    m_value.swap(value); // the old value is freed outside the lock
  }
  bool empty() const {
    std::lock_guard lock(m_mutex);
    return m_value.empty();
  }
  size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_value.size();
  }
  void clear() { set(T()); }

  friend bool operator==(const VmpSharedValue& a, const T& b) {
    std::lock_guard lock(a.m_mutex);
    return a.m_value == b;
  }
  friend bool operator==(const VmpSharedValue& a, const char* b) requires std::is_same_v<T, std::string> {
    std::lock_guard lock(a.m_mutex);
    return a.m_value == b;
  }
  friend bool operator==(const VmpSharedValue& a, const VmpSharedValue& b) { return a.get() == b.get(); }
  friend T operator+(const T& a, const VmpSharedValue& b) { return a + b.get(); }
  friend T operator+(const VmpSharedValue& a, const T& b) { return a.get() + b; }

private:
  mutable std::mutex m_mutex;
  T m_value;
};
using VmpSharedText = VmpSharedValue<std::string>;
class VmpMediaDownloadInfoListEntity;

// Every operation is optional; each receives the record; task queue.
class VmpDownloadMediaDelegate {
public:
  virtual ~VmpDownloadMediaDelegate() = default;
  virtual void reuestMediaDownloadInfoSucess(const std::shared_ptr<VmpTaskEntity>& /*task*/) {}
  virtual void reuestMediaPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& /*task*/) {}
  virtual void reuestVideoPlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& /*task*/) {}
  virtual void reuestLivePlayInfoSucess(const std::shared_ptr<VmpTaskEntity>& /*task*/) {}
};

// Download states.
enum VmpDownloadState : int32_t {
  kDownloadStateNew = 0,
  kDownloadStateDownloading = 1,
  kDownloadStatePaused = 2,
  kDownloadStateWaiting = 3,
  kDownloadStateFinished = 4,
  kDownloadStateNoMediaInfo = 5,
  kDownloadStateAddFailed = 6,
  kDownloadStateNoDiskSpace = 7,
  kDownloadStateHeldBySwitch = 8,
};

// Kernel-task states.
enum VmpTaskState : int32_t {
  kTaskStateNotAdded = 0,
  kTaskStateAdded = 1,
  kTaskStateLocalHls = 2,
};

class VmpTaskEntity : public pf::Object, public std::enable_shared_from_this<VmpTaskEntity> {
public:
  static constexpr uint64_t kKeyMediaDownload = 146;
  static constexpr uint64_t kKeyMediaPlay = 97;
  static constexpr uint64_t kKeyVideoPlay = 98;
  static constexpr uint64_t kKeyLivePlay = 99;
  static constexpr const char* kOnDemandUrlFormat =
      "vmp://%1%|auto=4|vt=0|c=|m=%2%|ts=%3%|sz=%4%|td=0|crt=0|torrent=null.vmp|mn=%5%";

  static std::shared_ptr<VmpTaskEntity> create() { return std::make_shared<VmpTaskEntity>(); }

  std::string class_name() const override { return "VmpTaskEntity"; }

  // Identity and names. The fields a web-API reply or a kernel report
  // rewrites on a record that screens already show are shared values.
  VmpSharedText hashId;
  std::string mediaId;
  std::string videoId;
  std::string liveId;
  VmpSharedText mediaName;
  VmpSharedText fileName;
  std::string episodeId;
  std::string episodeName;
  VmpSharedText clarityName;
  VmpSharedText clarityCode;
  VmpSharedText mediaStill;
  std::string mediaPoster;
  std::string channelId;
  std::string messageId;
  std::string httpUrl;
  // Sizes, progress and states.
  VmpSharedScalar<int64_t> mediaSize = 0;
  // Written on the task queue as the kernel reports, read by screens and
  // the player on the main thread.
  VmpSharedScalar<float> downloadedSize = 0.0f;
  VmpSharedScalar<float> downloadSpeed = 0.0f;
  VmpSharedScalar<float> downloadProgress = 0.0f; // per mille
  float playDuration = 0;
  VmpSharedText localDirName;
  VmpSharedText errorCodeText;
  VmpSharedScalar<int32_t> taskState = kTaskStateNotAdded;
  VmpSharedScalar<int32_t> downloadState = kDownloadStateNew;
  double addTimeInterval = 0; // seconds since 2001-01-01 when the store saved it
  VmpSharedValue<std::vector<std::string>> supportedClarities;
  VmpSharedValue<std::shared_ptr<VmpMediaDownloadInfoListEntity>> mediaDownloadInfoList;
  std::weak_ptr<VmpDownloadMediaDelegate> delegate;

  const std::string& episodeNum() const { return m_episodeNum; }
  int32_t episodeNumForInt() const { return m_episodeNumForInt; }
  // Also stores the text's integer value (0 for a non-numeric text).
  void setEpisodeNum(std::string num);

  // The task URL: built from the current fields on the first read of an
  // empty URL, then kept until a reply rebuilds it.
  const std::string& vmpUrl();
  void setVmpUrl(std::string url) { m_vmpUrl = std::move(url); }

  // Reads 1000 (and stores it) once the download is finished.
  float playAbleDuration();
  void setPlayAbleDuration(float seconds) { m_playAbleDuration = seconds; }

  // The serial number of the last add command, written in place.
  const VmpSerialPlace& addTaskSerialNum() const { return m_addTaskSerialNum; }
  int32_t currentRequestType() const { return m_currentRequestType; }

  bool isDownloadFinshed() const { return taskState != kTaskStateNotAdded && downloadState == kDownloadStateFinished; }
  bool isDownloading() const { return downloadState == kDownloadStateDownloading; }
  bool isDownloadWating() const { return downloadState == kDownloadStateWaiting; }
  bool isDownloadFailed() const;
  // Date-numbered episodes (more than 4 characters).
  bool isVarietyNum() const { return m_episodeNum.size() > 4; }
  // mediaName, or "mediaName-episodeName" when the episode has its own name.
  std::string title() const;
  std::string description();

  // Web-API requests (task queue); each ends with its delegate method. Only
  // the latest request's answer is taken, and it ends the request of every
  // delegate that asked since the last answer (a download and a play of the
  // same record), each through the method of what it asked for.
  void reuestMediaDownloadInfo();
  void reuestMediaPlayInfo();
  void reuestVideoPlayInfo();
  void reuestLivePlayInfo();
  // Drops the answer of this record's request under way: its delegate is
  // not told. Requests of other records (of the same kind too) go on.
  void cancelRequest();

  // Applies an on-demand reply (keys 146, 97, 98): nothing on failure.
  void requestFinished(const VmpApiResult& result);
  // Applies a live reply (key 99), then tells the delegate.
  void applyLivePlayInfo(const VmpApiResult* result);
  void collectSupportClarities();
  void updateTaskWithMediaDownloadInfo(const std::shared_ptr<VmpMediaDownloadInfoEntity>& info);

  // A new record for the same episode (download state 3, task state 0).
  std::shared_ptr<VmpTaskEntity> cloneTask() const;
  // This record, or a clone at the clarity with that code (name).
  std::shared_ptr<VmpTaskEntity> cloneTaskWithClarityCode(const std::string& code);
  std::shared_ptr<VmpTaskEntity> cloneTaskWithClarityName(const std::string& name);

  static std::string onDemandUrl(const std::string& hashId, const std::string& mediaId, int64_t size,
                                 const std::string& mediaName);
  static std::string liveUrl(const std::string& hashId, const std::string& channelName);

private:
  enum class RequestKind { kMediaDownload, kMediaPlay, kVideoPlay };
  void requestOnDemand(RequestKind kind);
  void tellDelegate(RequestKind kind);
  void tellEarlierAskers(const std::vector<std::pair<std::weak_ptr<VmpDownloadMediaDelegate>, RequestKind>>& askers);
  void tellLiveDelegate();
  std::shared_ptr<VmpTaskEntity> cloneAt(bool byCode, const std::string& value);

  std::string m_episodeNum;
  int32_t m_episodeNumForInt = 0;
  std::string m_vmpUrl;
  VmpSharedScalar<float> m_playAbleDuration = 0.0f;
  VmpSerialPlace m_addTaskSerialNum = std::make_shared<int32_t>(0);
  int32_t m_currentRequestType = 0;
  // Counts this record's requests and cancellations: an answer is taken
  // only while its request is the record's latest and was not cancelled.
  std::atomic<uint64_t> m_requestGeneration{0};
  // Who asked since the last answer (task queue). A record can be both a
  // download and the episode that plays: when one manager asks again while
  // the other's request is under way, the one answer goes to both.
  std::vector<std::pair<std::weak_ptr<VmpDownloadMediaDelegate>, RequestKind>> m_askers;
};

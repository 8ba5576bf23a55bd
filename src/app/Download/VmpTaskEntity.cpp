/*
 * Fills one media record from web-API replies and builds the task URL and folder used for its
 * download. A request moves the record's generation counter; its answer hops to the task queue, is
 * dropped if the counter has moved on, and otherwise rewrites the fields before delegates hear of
 * it. On-demand replies take the entry matching the record's clarity code, live replies the list's
 * selected entry. Cloning at another clarity reuses the list already fetched and needs no new
 * request.
 */
#include "app/Download/VmpTaskEntity.h"

#include "app/CommonService/VmpLivePlayInfoListEntity.h"
#include "app/CommonService/VmpMediaDownloadInfoListEntity.h"
#include "app/Download/VmpP2PService.h"
#include "app/Download/VmpTaskUtility.h"
#include "foundation/VmFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a UTF-8 byte can be. Both reply paths lower-case the hash here, so URLs,
// folders and exact lookups agree.
std::string task_entity_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The leading decimal integer of a text (after spaces), clamped to the
// 64-bit range; 0 when there is none.
int64_t leadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. With value 922337203685477580,
    // digit 7 still passes and reaches the 64-bit maximum; digit 8 lowers the right side to
    // 922337203685477579, so the result is clamped.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return negative ? std::numeric_limits<int64_t>::min()
                                                                                    : std::numeric_limits<int64_t>::max();
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string text(const std::optional<std::string>& value) { return value.value_or(std::string()); }

} // namespace

void VmpTaskEntity::setEpisodeNum(std::string num) {
  m_episodeNum = std::move(num);
  // Parses the member because num has been moved from. "12" gives 12, "2014-03-15" gives 2014, and
  // "99999999999" is clamped to 2147483647 instead of wrapping in the cast.
  const int64_t v = leadingInteger(m_episodeNum);
  m_episodeNumForInt = static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string VmpTaskEntity::onDemandUrl(const std::string& hashId, const std::string& mediaId, int64_t size,
                                       const std::string& mediaName) {
  return VM::format(kOnDemandUrlFormat, hashId, mediaId, size, size, mediaName);
}

std::string VmpTaskEntity::liveUrl(const std::string& hashId, const std::string& channelName) {
  return "vmp://" + hashId + "|vt=2|mn=" + channelName;
}

const std::string& VmpTaskEntity::vmpUrl() {
  if (m_vmpUrl.empty()) m_vmpUrl = onDemandUrl(hashId, mediaId, mediaSize, mediaName);
  return m_vmpUrl;
}

float VmpTaskEntity::playAbleDuration() {
  // Storing 1000 here means a row written after the finish carries it too, as recordOf and the
  // progress update read the value through this method.
  if (downloadState == kDownloadStateFinished) m_playAbleDuration = 1000;
  return m_playAbleDuration;
}

bool VmpTaskEntity::isDownloadFailed() const {
  return downloadState == kDownloadStateNoMediaInfo || downloadState == kDownloadStateAddFailed ||
         downloadState == kDownloadStateNoDiskSpace;
}

// "Show" and "Part 2" give "Show-Part 2"; an episode name without a media name gives an empty
// title.
std::string VmpTaskEntity::title() const {
  if (episodeName.empty() || episodeName == mediaName) return mediaName;
  if (mediaName.empty()) return {};
  return mediaName + "-" + episodeName;
}

std::string VmpTaskEntity::description() {
  return "<VmpTaskEntity>hashId=" + hashId + "|mediaName=" + mediaName + "|mediaSize=" + std::to_string(mediaSize) +
         "|serialName=" + episodeName + "|taskState=" + std::to_string(taskState) +
         "|downloadSpeed=" + std::to_string(downloadSpeed) + "|downloadedSize=" + std::to_string(downloadedSize) +
         "|downloadProgress=" + std::to_string(downloadProgress) + "|downloadState=" + std::to_string(downloadState) +
         "|taskState=" + std::to_string(taskState) + "|playableDuration=" + std::to_string(playAbleDuration()) + "|";
}

void VmpTaskEntity::reuestMediaDownloadInfo() { requestOnDemand(RequestKind::kMediaDownload); }
void VmpTaskEntity::reuestMediaPlayInfo() { requestOnDemand(RequestKind::kMediaPlay); }
void VmpTaskEntity::reuestVideoPlayInfo() { requestOnDemand(RequestKind::kVideoPlay); }

void VmpTaskEntity::requestOnDemand(RequestKind kind) {
  const uint64_t key = kind == RequestKind::kMediaDownload ? kKeyMediaDownload
                       : kind == RequestKind::kMediaPlay   ? kKeyMediaPlay
                                                           : kKeyVideoPlay;
  m_currentRequestType = static_cast<int32_t>(key);
  const std::string& id = kind == RequestKind::kVideoPlay ? videoId : episodeId;
  // Nothing can be asked without an id, so the delegate is told at once, inside this call and with
  // the media fields unchanged.
  if (id.empty()) {
    tellDelegate(kind);
    return;
  }
  VmpApiRequest request;
  request.requestKey = key;
  request.requestParaments = {{"id", id}};
  m_askers.emplace_back(delegate, kind);
  // Makes the answers to this record's earlier requests stale, live ones included, since both
  // request paths share the counter.
  const uint64_t generation = ++m_requestGeneration;
  VmpWebApiPort::asynRequestData(std::move(request), [self = shared_from_this(), kind, generation](const VmpApiResult& result) {
    // result is captured by copy: the reference belongs to the completion call, which may have
    // returned before the task queue runs this.
    task_queue()->async([self, kind, result, generation] {
      if (self->m_requestGeneration.load() != generation) return; // cancelled or asked again since
      // Taken out and cleared before anyone is told, so a delegate that asks again from its
      // callback joins a fresh list that nothing here wipes.
      auto askers = std::move(self->m_askers);
      self->m_askers.clear();
      // The fields are rewritten first, so delegates see the new hash, size and URL in their
      // callbacks. After a failed reply they are told all the same and find the old fields.
      self->requestFinished(result);
      self->tellDelegate(kind);
      self->tellEarlierAskers(askers);
    });
  });
}

void VmpTaskEntity::reuestLivePlayInfo() {
  m_currentRequestType = static_cast<int32_t>(kKeyLivePlay);
  if (liveId.empty()) {
    applyLivePlayInfo(nullptr);
    return;
  }
  VmpApiRequest request;
  request.requestKey = kKeyLivePlay;
  request.requestParaments = {{"id", liveId}};
  const uint64_t generation = ++m_requestGeneration;
  VmpWebApiPort::asynRequestData(std::move(request), [self = shared_from_this(), generation](const VmpApiResult& result) {
    task_queue()->async([self, result, generation] {
      if (self->m_requestGeneration.load() == generation) self->applyLivePlayInfo(&result);
    });
  });
}

void VmpTaskEntity::cancelRequest() {
  // Only this record's own answer is dropped: the network interface cancels
  // by request key, which would end every record's request of that kind
  // (their delegates never told, their downloads never reaching the kernel).
  ++m_requestGeneration;
  // Without this, the answer to a later request would also be told to the askers cancelled here.
  m_askers.clear();
}

// An earlier asker whose request the latest one replaced learns from the
// same answer, unless it is the delegate just told (or asked again itself).
void VmpTaskEntity::tellEarlierAskers(
    const std::vector<std::pair<std::weak_ptr<VmpDownloadMediaDelegate>, RequestKind>>& askers) {
  auto current = delegate.lock();
  std::vector<std::shared_ptr<VmpDownloadMediaDelegate>> told;
  if (current) told.push_back(current);
  auto self = shared_from_this();
  // Newest first, so a delegate that asked twice hears once, through its latest kind: if A asked
  // for a download and then a play, A gets the play callback and its older entry is skipped.
  for (auto it = askers.rbegin(); it != askers.rend(); ++it) {
    auto d = it->first.lock();
    if (!d || std::find(told.begin(), told.end(), d) != told.end()) continue;
    told.push_back(d);
    switch (it->second) {
    case RequestKind::kMediaDownload: d->reuestMediaDownloadInfoSucess(self); break;
    case RequestKind::kMediaPlay: d->reuestMediaPlayInfoSucess(self); break;
    case RequestKind::kVideoPlay: d->reuestVideoPlayInfoSucess(self); break;
    }
  }
}

void VmpTaskEntity::tellDelegate(RequestKind kind) {
  auto d = delegate.lock();
  if (!d) return;
  auto self = shared_from_this();
  switch (kind) {
  case RequestKind::kMediaDownload: d->reuestMediaDownloadInfoSucess(self); break;
  case RequestKind::kMediaPlay: d->reuestMediaPlayInfoSucess(self); break;
  case RequestKind::kVideoPlay: d->reuestVideoPlayInfoSucess(self); break;
  }
}

void VmpTaskEntity::requestFinished(const VmpApiResult& result) {
  if (result.returnType != 0) return;
  auto list = std::make_shared<VmpMediaDownloadInfoListEntity>();
  list->loadFromDic(result.returnObj);
  // Stored before collectSupportClarities, which reads this field and not the local list.
  mediaDownloadInfoList = list;
  collectSupportClarities();
  updateTaskWithMediaDownloadInfo(list->getMediaDownloadInfoWithClarityCode(clarityCode));
}

// Gathers names locally and stores them in one write, so a reader gets the old list or the new
// one, not a partly filled one. Without an information list the result is empty.
void VmpTaskEntity::collectSupportClarities() {
  std::vector<std::string> names;
  const auto list = mediaDownloadInfoList.get();
  if (list && list->mp4KindsOfClarityDlInfo) {
    for (const auto& info : *list->mp4KindsOfClarityDlInfo) {
      // text() maps an absent field to empty, so past this line clarityName is sure to hold a
      // value and may be dereferenced.
      if (!info || text(info->clarityCode).empty() || text(info->clarityName).empty()) continue;
      names.push_back(*info->clarityName);
    }
  }
  supportedClarities = std::move(names);
}

void VmpTaskEntity::updateTaskWithMediaDownloadInfo(const std::shared_ptr<VmpMediaDownloadInfoEntity>& info) {
  if (!info) return;
  hashId = task_entity_lower(text(info->hashId));
  // Read as a 64-bit count, not clamped to 32 bits: the size goes into the
  // task URL's ts and sz, and a film over 2 GiB given as 2,147,483,647 would
  // be fetched, stored and played by its first 2 GiB only (the rest lost).
  // A negative text counts as unknown (0).
  mediaSize = std::max<int64_t>(0, leadingInteger(text(info->fileSize)));
  // Must follow the hash and size assignments, which it builds in. vmpUrl() would not do this, as
  // it keeps a URL that is already there.
  m_vmpUrl = onDemandUrl(hashId, mediaId, mediaSize, mediaName);
  fileName = text(info->fileName);
  clarityName = text(info->clarityName);
  clarityCode = text(info->clarityCode);
  localDirName = VmpTaskUtility::getDownloadFileSavePath(hashId);
}

void VmpTaskEntity::applyLivePlayInfo(const VmpApiResult* result) {
  if (result && result->returnType == 0) {
    VmpLivePlayInfoListEntity list;
    list.loadFromDic(result->returnObj);
    if (auto selected = list.selectedPlayInfo()) {
      hashId = task_entity_lower(text(selected->hashId));
      mediaName = text(list.liveName);
      m_vmpUrl = liveUrl(hashId, mediaName);
      clarityName = text(selected->clarityName);
      clarityCode = text(selected->clarityCode);
      localDirName = VmpTaskUtility::getDownloadFileSavePath(hashId);
    }
  }
  tellLiveDelegate();
}

void VmpTaskEntity::tellLiveDelegate() {
  if (auto d = delegate.lock()) d->reuestLivePlayInfoSucess(shared_from_this());
}

// Copies what belongs to the episode and leaves out hash, size, file name, folder and URL, which
// depend on the clarity and are filled by updateTaskWithMediaDownloadInfo. Progress starts at 0
// and no delegate is carried over.
std::shared_ptr<VmpTaskEntity> VmpTaskEntity::cloneTask() const {
  auto clone = create();
  clone->mediaId = mediaId;
  clone->videoId = videoId;
  clone->mediaName = mediaName;
  clone->mediaStill = mediaStill;
  clone->mediaPoster = mediaPoster;
  clone->channelId = channelId;
  clone->clarityCode = clarityCode;
  clone->episodeName = episodeName;
  clone->episodeId = episodeId;
  clone->setEpisodeNum(m_episodeNum);
  clone->mediaDownloadInfoList = mediaDownloadInfoList;
  clone->supportedClarities = supportedClarities;
  clone->downloadState = kDownloadStateWaiting;
  clone->taskState = kTaskStateNotAdded;
  return clone;
}

std::shared_ptr<VmpTaskEntity> VmpTaskEntity::cloneAt(bool byCode, const std::string& value) {
  auto self = shared_from_this();
  const std::string own = byCode ? clarityCode.get() : clarityName.get();
  if (value == own) return self;
  std::shared_ptr<VmpMediaDownloadInfoEntity> info;
  if (const auto list = mediaDownloadInfoList.get()) {
    info = byCode ? list->getMediaDownloadInfoWithClarityCode(value) : list->getMediaDownloadInfoWithClarityName(value);
  }
  // Without a matching entry the wanted clarity is noted on this record itself. A code noted here
  // is what requestFinished looks up in the next reply.
  if (!info) {
    (byCode ? clarityCode : clarityName) = value;
    return self;
  }
  // Compares the entry found rather than the value asked for, so a lookup that lands on the
  // record's own clarity makes no second record.
  if (text(byCode ? info->clarityCode : info->clarityName) == own) return self;
  auto clone = cloneTask();
  clone->updateTaskWithMediaDownloadInfo(info);
  return clone;
}

std::shared_ptr<VmpTaskEntity> VmpTaskEntity::cloneTaskWithClarityCode(const std::string& code) {
  return cloneAt(true, code);
}

std::shared_ptr<VmpTaskEntity> VmpTaskEntity::cloneTaskWithClarityName(const std::string& name) {
  return cloneAt(false, name);
}

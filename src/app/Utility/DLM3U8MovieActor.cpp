/*
 * Copies an HLS movie in two steps, each a batch of its own. startDL fetches the playlist unless
 * it is on disk; the finish event of that batch leads into downloadSegments, which fetches the
 * segments not yet in the folder, and the finish of the second batch ends the copy. Files present
 * under their final names count as done. Handlers tell the steps apart by comparing event.actor
 * with the kept batches, and m_isRunning decides whether a batch's end is still wanted.
 */
#include "app/Utility/DLM3U8MovieActor.h"

#include "app/Utility/DLActorValidCheckerM3U8.h"
#include "app/Utility/DLActorValidCheckerTS.h"
#include "platform/Dispatch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

bool dlm3U8MovieActorEndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string trimmed(std::string_view line) {
  const char* space = " \t\r\n\v\f";
  const size_t first = line.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  // A first non-blank was found, so a last one exists and is not before it; for a one-letter line
  // both are the same position.
  const size_t last = line.find_last_not_of(space);
  return std::string(line.substr(first, last - first + 1));
}

} // namespace

// m_dlBaseURL is computed from the member m_downloadURL, since the parameter has been moved from
// by then. This relies on m_downloadURL being declared before it in the class.
DLM3U8MovieActor::DLM3U8MovieActor(std::string downloadURL, std::string saveFolder,
                                   std::shared_ptr<platform::dispatch::Queue> eventQueue)
    : m_downloadURL(std::move(downloadURL)), m_saveFolder(std::move(saveFolder)),
      m_dlBaseURL(splitBaseURLFromDownloadURL(m_downloadURL)), m_eventQueue(std::move(eventQueue)) {}

std::shared_ptr<DLM3U8MovieActor> DLM3U8MovieActor::initWithDownloadURL(
    const std::string& downloadURL, const std::string& saveFolder,
    std::shared_ptr<platform::dispatch::Queue> eventQueue) {
  if (!isDownloadURLValid(downloadURL) || !createSaveFolder(saveFolder)) return nullptr;
  if (!eventQueue) eventQueue = platform::dispatch::main_queue();
  // The constructor is private, which rules out make_shared. The object must be held by a
  // shared_ptr because makeActor calls weak_from_this().
  return std::shared_ptr<DLM3U8MovieActor>(new DLM3U8MovieActor(downloadURL, saveFolder, std::move(eventQueue)));
}

bool DLM3U8MovieActor::isDownloadURLValid(const std::string& url) {
  if (url.empty()) return false;
  const size_t slash = url.rfind('/');
  if (slash == std::string::npos) return false;
  return dlm3U8MovieActorEndsWith(url.substr(slash + 1), "m3u8");
}

bool DLM3U8MovieActor::createSaveFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  return fs::create_directories(path, ec) && !ec;
}

std::string DLM3U8MovieActor::splitBaseURLFromDownloadURL(const std::string& url) {
  const size_t slash = url.rfind('/');
  return slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
}

std::vector<std::string> DLM3U8MovieActor::segmentNamesOf(const std::string& playlistText) {
  std::vector<std::string> names;
  std::stringstream in(playlistText);
  std::string line;
  while (std::getline(in, line)) {
    std::string name = trimmed(line);
    if (dlm3U8MovieActorEndsWith(name, ".ts")) names.push_back(std::move(name));
  }
  return names;
}

bool DLM3U8MovieActor::isSafeSegmentName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::string DLM3U8MovieActor::inFolder(const std::string& name) const { return (fs::path(m_saveFolder) / name).string(); }

std::shared_ptr<DLActor> DLM3U8MovieActor::makeActor(std::vector<std::shared_ptr<DLActorData>> items,
                                                     std::shared_ptr<DLActorChecker> checker) {
  auto actor = DLActor::initWithDLDatas(std::move(items), std::move(checker));
  // Named before the delegate is set; otherwise the batch would choose its thread by the queue
  // that happens to call setDelegate.
  actor->setDelegateThread(m_eventQueue ? m_eventQueue : platform::dispatch::main_queue());
  // A weak reference, because this object owns the batch and a shared one back could keep both
  // alive.
  actor->setDelegate(weak_from_this());
  return actor;
}

void DLM3U8MovieActor::startDL() {
  if (m_isRunning) return;
  m_isRunning = true;
  if (auto d = m_delegate.lock()) d->downloadStart(*this);
  const std::string playlist = inFolder(kPlaylistName);
  std::error_code ec;
  if (!fs::exists(playlist, ec)) {
    if (!m_m3u8Actor) {
      // The partial file gets a ".tmp" name, since anything found under the final name is taken as
      // complete by the next start.
      auto item = DLActorData::DLActorDataWithURL(m_downloadURL, playlist + ".tmp", playlist);
      m_m3u8Actor = makeActor({item}, std::make_shared<DLActorValidCheckerM3U8>());
    }
    m_m3u8Actor->start();
    return;
  }
  downloadSegments();
}

void DLM3U8MovieActor::downloadSegments() {
  // The playlist is read once per object; later starts reuse the names in memory.
  if (!m_namesRead) {
    std::ifstream in(inFolder(kPlaylistName), std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    m_allTSFileNames = segmentNamesOf(text.str());
    m_namesRead = true;
  }
  // The names come from the server's playlist: one such as "../x.ts" or
  // "/etc/x.ts" would be fetched and written outside the movie's folder.
  for (const auto& name : m_allTSFileNames) {
    if (!isSafeSegmentName(name)) {
      finish(&DLM3U8MovieActorDelegate::downloadFailed);
      return;
    }
  }
  std::vector<std::string> missing;
  for (const auto& name : m_allTSFileNames) {
    std::error_code ec;
    if (!fs::exists(inFolder(name), ec)) missing.push_back(name);
  }
  // Reached when every segment is already in the folder as well as when the playlist names none.
  // No batch is made then.
  if (missing.empty()) {
    finish(&DLM3U8MovieActorDelegate::downloadComplated);
    return;
  }
  // The batch is made once. A later start on the same object runs it again with the items chosen
  // the first time, whatever `missing` holds by now.
  if (!m_tsActor) {
    m_needDLTsFileNames = missing;
    std::vector<std::shared_ptr<DLActorData>> items;
    for (const auto& name : m_needDLTsFileNames) {
      const std::string save = inFolder(name);
      items.push_back(DLActorData::DLActorDataWithURL(m_dlBaseURL + name, save + ".tmp", save));
    }
    m_tsActor = makeActor(std::move(items), std::make_shared<DLActorValidCheckerTS>());
  }
  m_tsActor->start();
}

void DLM3U8MovieActor::finish(void (DLM3U8MovieActorDelegate::*event)(DLM3U8MovieActor&)) {
  // Cleared before the delegate hears of the end, so that a startDL called from inside the handler
  // is not ignored.
  m_isRunning = false;
  if (auto d = m_delegate.lock()) ((*d).*event)(*this);
}

void DLM3U8MovieActor::pauseDL() {
  if (!m_isRunning) return;
  // Cleared before the batches are cancelled: from here on downloadFinished and downloadFailed
  // drop whatever end still arrives.
  m_isRunning = false;
  if (m_m3u8Actor) m_m3u8Actor->cancel();
  if (m_tsActor) m_tsActor->cancel();
  // The batches' own cancel events are not handled by this class, so this call is what reports the
  // pause, once for both steps.
  if (auto d = m_delegate.lock()) d->downloadCancelled(*this);
}

// Does not look at m_isRunning: an item that finished just before a pause is on disk and is still
// reported, even after "cancelled".
void DLM3U8MovieActor::downloadOneDataFinished(const DLActorEvent& event) {
  auto d = m_delegate.lock();
  if (!d) return;
  if (event.actor == m_m3u8Actor) {
    d->m3u8FileDownled(*this, event.data);
  } else {
    d->tsFileDownled(*this, event.data);
  }
}

void DLM3U8MovieActor::downloadSpeedChanged(const DLActorEvent& event) {
  // An event without a speed is passed on as 0.
  if (auto d = m_delegate.lock()) d->downloadSpeedChanged(*this, event.speed.value_or(0));
}

// An end queued by a batch just before pauseDL arrives after it: taken, it
// would report "complete" or "failed" after "cancelled" (or go on with the
// segments of a paused download).
void DLM3U8MovieActor::downloadFinished(const DLActorEvent& event) {
  if (!m_isRunning) return;
  if (event.actor == m_m3u8Actor) {
    downloadSegments();
  } else {
    finish(&DLM3U8MovieActorDelegate::downloadComplated);
  }
}

// A failed playlist and a failed segment batch end the copy in the same way, so the event's actor
// is not needed.
void DLM3U8MovieActor::downloadFailed(const DLActorEvent&) {
  if (!m_isRunning) return;
  finish(&DLM3U8MovieActorDelegate::downloadFailed);
}

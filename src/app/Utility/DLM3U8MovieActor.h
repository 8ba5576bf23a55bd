#pragma once
// Makes a local copy of an HLS movie: downloads the playlist into a folder
// as "playlist.m3u8", reads the names of its MPEG-TS segments, and downloads
// every segment not yet in the folder beside it, each through a batch
// downloader (DLActor) with the playlist or segment checker. The folder is a
// document root a local HLS server can serve as it is.
//
// Segment names that would leave the folder ("/", "\\" or "..") make the
// copy fail before anything is fetched; a playlist without segments is a
// complete copy.
//
// Threads: every event reaches the delegate on the event queue given at
// creation, and the actor's state lives there. REQUIRES: startDL and pauseDL
// are called on that queue.

#include "app/Utility/DLActor.h"
#include "platform/Queue.h"

#include <memory>
#include <string>
#include <vector>

class DLM3U8MovieActor;

class DLM3U8MovieActorDelegate {
public:
  virtual ~DLM3U8MovieActorDelegate() = default;
  virtual void downloadStart(DLM3U8MovieActor& actor) = 0;
  virtual void m3u8FileDownled(DLM3U8MovieActor& actor, const std::shared_ptr<DLActorData>& data) = 0;
  virtual void tsFileDownled(DLM3U8MovieActor& actor, const std::shared_ptr<DLActorData>& data) = 0;
  virtual void downloadSpeedChanged(DLM3U8MovieActor& actor, uint64_t bytesPerSecond) = 0;
  virtual void downloadComplated(DLM3U8MovieActor& actor) = 0;
  virtual void downloadFailed(DLM3U8MovieActor& actor) = 0;
  virtual void downloadCancelled(DLM3U8MovieActor& actor) = 0;
};

class DLM3U8MovieActor : public DLActorDelegate, public std::enable_shared_from_this<DLM3U8MovieActor> {
public:
  static constexpr const char* kPlaylistName = "playlist.m3u8";

  // nullptr unless the URL is valid and the folder exists or can be made.
  // Null event queue: the main queue.
  static std::shared_ptr<DLM3U8MovieActor> initWithDownloadURL(
      const std::string& downloadURL, const std::string& saveFolder,
      std::shared_ptr<platform::dispatch::Queue> eventQueue = nullptr);

  // Not empty, more than one "/"-separated part, the last ending in "m3u8".
  static bool isDownloadURLValid(const std::string& url);
  static bool createSaveFolder(const std::string& path);
  // The URL up to and including its last "/".
  static std::string splitBaseURLFromDownloadURL(const std::string& url);
  // The segment names of a playlist text, in order: trimmed lines ending in ".ts".
  static std::vector<std::string> segmentNamesOf(const std::string& playlistText);
  // A name that stays inside the folder.
  static bool isSafeSegmentName(const std::string& name);

  void startDL();
  void pauseDL();

  void setDelegate(std::weak_ptr<DLM3U8MovieActorDelegate> delegate) { m_delegate = std::move(delegate); }
  const std::string& downloadURL() const { return m_downloadURL; }
  const std::string& saveFolder() const { return m_saveFolder; }
  bool isRunning() const { return m_isRunning; }

  // DLActorDelegate, on the event queue.
  void downloadOneDataFinished(const DLActorEvent& event) override;
  void downloadSpeedChanged(const DLActorEvent& event) override;
  void downloadFinished(const DLActorEvent& event) override;
  void downloadFailed(const DLActorEvent& event) override;

private:
  DLM3U8MovieActor(std::string downloadURL, std::string saveFolder,
                   std::shared_ptr<platform::dispatch::Queue> eventQueue);
  std::string inFolder(const std::string& name) const;
  void downloadSegments();
  void finish(void (DLM3U8MovieActorDelegate::*event)(DLM3U8MovieActor&));
  std::shared_ptr<DLActor> makeActor(std::vector<std::shared_ptr<DLActorData>> items,
                                     std::shared_ptr<DLActorChecker> checker);

  const std::string m_downloadURL;
  const std::string m_saveFolder;
  const std::string m_dlBaseURL;
  const std::shared_ptr<platform::dispatch::Queue> m_eventQueue;

  // On the event queue.
  bool m_isRunning = false;
  bool m_namesRead = false;
  std::vector<std::string> m_allTSFileNames;
  std::vector<std::string> m_needDLTsFileNames;
  std::shared_ptr<DLActor> m_m3u8Actor;
  std::shared_ptr<DLActor> m_tsActor;
  std::weak_ptr<DLM3U8MovieActorDelegate> m_delegate;
};

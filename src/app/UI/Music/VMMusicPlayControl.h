#pragma once
// The one music play control: holds the song list the music player screen
// hands over, finds a song's address (its play list through request key 100
// when it has `mpurl`, else `purl`), plays it through a streaming audio
// player, moves on at the end of a song, wraps next and previous around the
// list and keeps the now-playing information, whose covers are kept on disk
// under Library/Caches/musicImage/ (by the last path component of the
// cover's address; a cover on disk is never fetched again). Reports through notifications
// on the default center: "DSNotificationName_NextSong" (current song
// changed), "DSNotificationName_PayFail" and "DSNotificationName_StreamerFail"
// (object: the text to show). A play list answer without addresses is a
// failure of the song, not a read past the list. Main thread.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpMusicListEntity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the control needs of a streaming audio player (the platform's, or a
// test's). Its state reports reach `on_state_changed` on the main queue.
class VMMusicStreamer {
public:
  virtual ~VMMusicStreamer() = default;
  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
  virtual void seek(double seconds) = 0;
  virtual bool isPlaying() const = 0;
  virtual bool isPaused() const = 0;
  virtual bool isWaiting() const = 0;
  virtual bool isIdle() const = 0;
  virtual int errorCode() const = 0;
  virtual double progress() const = 0;
  virtual double duration() const = 0;
  std::function<void()> on_state_changed;
};

class VMMusicPlayControl : public std::enable_shared_from_this<VMMusicPlayControl> {
public:
  static constexpr const char* kNextSong = "DSNotificationName_NextSong";
  static constexpr const char* kPayFail = "DSNotificationName_PayFail";
  static constexpr const char* kStreamerFail = "DSNotificationName_StreamerFail";
  static constexpr const char* kCurrentSongPlay = "DSNotificationName_CurrentSongPlay";
  static constexpr const char* kCurrentSongPause = "DSNotificationName_CurrentSongPause";
  static constexpr const char* kPayFailText = "无法获取数据，请稍候再试";
  static constexpr const char* kStreamerFailText = "播放数据失败，请稍后重试";
  static constexpr std::uint64_t kPlayListKey = 100;

  using Songs = std::vector<std::shared_ptr<VmpMusicItemEntity>>;
  using StreamerFactory = std::function<std::shared_ptr<VMMusicStreamer>(const std::string& url)>;
  // Fetches `url` into the file `path` (written whole or not at all) and
  // then calls `done` on the main queue with whether it did.
  using CoverFetcher =
      std::function<void(const std::string& url, const std::string& path, std::function<void(bool ok)> done)>;
  // The picture the now-playing information shows without a cover.
  static constexpr const char* kDefaultCover = "musicDefault.png";

  static std::shared_ptr<VMMusicPlayControl> defaultService();
  static void releaseDefaultService();
  // The streaming player new controls use (default: the platform's).
  static StreamerFactory& streamerFactory();
  // How covers are fetched (default: the application's HTTP requests).
  static CoverFetcher& coverFetcher();
  // The cached cover's path for a file name (the folder is made when
  // missing); "" for a name that is no plain file name ("", ".", "..", or
  // one holding a slash), which is never cached.
  static std::string getImagePath(const std::string& name);

  ~VMMusicPlayControl();

  void setMusicList(std::shared_ptr<Songs> list) { m_list = list ? std::move(list) : std::make_shared<Songs>(); }
  const std::shared_ptr<Songs>& MusicList() const { return m_list; }
  std::int64_t CurrPlaySongIndex() const { return m_index; }
  const std::shared_ptr<VmpMusicItemEntity>& CurrSong() const { return m_song; }
  const std::string& CurrUrl() const { return m_url; }
  // Plain setters: nothing plays or stops for them.
  void setCurrPlaySongIndex(std::int64_t index) { m_index = index; }
  void setCurrSong(std::shared_ptr<VmpMusicItemEntity> song) { m_song = std::move(song); }
  void setCurrUrl(std::string url) { m_url = std::move(url); }

  void PlayWithIndex(std::int64_t index);
  void Play();
  void Pause();
  void Stop();
  void Next();
  void Previous();
  void PositionPlay(double seconds);

  bool isPlaying() const { return m_streamer && m_streamer->isPlaying(); }
  bool isPaused() const { return m_streamer && m_streamer->isPaused(); }
  bool isWaiting() const { return m_streamer && m_streamer->isWaiting(); }
  double GetCurrPlayTime() const { return m_streamer ? m_streamer->progress() : 0; }
  // The song's `timelength` in whole seconds; while that is not a number,
  // the stream's own length once it is known; else 0.
  double GetCurrDuration() const;
  const std::shared_ptr<VMMusicStreamer>& getStreamer() const { return m_streamer; }
  // The current song's cover on disk, or nullopt while it is missing (then
  // a fetch into the cache starts, unless one for that file runs already).
  std::optional<std::string> downloadImage();
  // The cover being fetched for the current song; "" when it was already
  // on disk or the song has none that can be cached.
  const std::string& currentImagePath() const { return m_currentImagePath; }
  // Now-playing information: left as it was unless all three are given.
  static void setMediaInfo(const std::string& picture, const std::optional<std::string>& title,
                           const std::optional<std::string>& artist);

private:
  VMMusicPlayControl() = default;
  void PlayMpurlOrPurl();
  void requestPlayList();
  void handlePlayList(const VMDisToUIDelegateEntity& result, std::uint64_t generation);
  void createStreamer(const std::string& url);
  void destroyStreamer();
  void playbackStateChanged();
  void songChanged();
  void coverFetched(const std::string& path, bool ok);
  void observeSongNotifications(bool on);

  std::shared_ptr<Songs> m_list = std::make_shared<Songs>();
  std::int64_t m_index = -1;
  std::shared_ptr<VmpMusicItemEntity> m_song;
  std::string m_url;
  std::vector<std::string> m_currentMurls;
  std::shared_ptr<VMMusicStreamer> m_streamer;
  std::uint64_t m_songGeneration = 0; // a play list answer for an earlier song is dropped
  bool m_observing = false;
  std::string m_currentImagePath;
};

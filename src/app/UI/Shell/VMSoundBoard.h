#pragma once
// Plays the keep-alive track: the resource "bk_music" of type "mp3", looped
// without end at full volume, with the shared audio session in the playback
// category (mixing with other audio). Without the resource nothing plays,
// though the session is still set up. When the track stops by itself (an
// interruption or a decoding error) or is stopped, the delegate is told.
//
// The platform stand-in has no audio output: the player is the record of
// what plays; the platform's interruption and decoding-error events arrive
// through audioPlayerBeginInterruption / audioPlayerDecodeErrorDidOccur.
// Main thread.

#include <memory>
#include <optional>
#include <string>

class MCSoundBoardDelegate {
public:
  virtual ~MCSoundBoardDelegate() = default;
  virtual void soundBoardMusicStoped() = 0;
};

class VMSoundBoard {
public:
  static constexpr const char* kTrackName = "bk_music";
  static constexpr const char* kTrackType = "mp3";

  struct Player {
    std::string path;
    int numberOfLoops = -1; // without end
    double volume = 1.0;
    bool playing = false;
  };

  void play();
  void stop();
  void mp3PlayerInit();

  void setDelegate(std::weak_ptr<MCSoundBoardDelegate> delegate) { m_delegate = std::move(delegate); }
  const std::optional<Player>& mp3Player() const { return m_mp3Player; }

  // The audio player's delegate events.
  void audioPlayerBeginInterruption() { dropAndTell(); }
  void audioPlayerDecodeErrorDidOccur() { dropAndTell(); }

private:
  void dropAndTell();

  std::optional<Player> m_mp3Player;
  std::weak_ptr<MCSoundBoardDelegate> m_delegate;
};

#include "app/UI/Shell/VMSoundBoard.h"

#include "platform/Bundle.h"
#include "platform/media/AudioSession.h"

void VMSoundBoard::play() {
  auto& session = platform::media::AudioSession::shared();
  session.set_category(platform::media::AudioSession::kCategoryPlayback);
  session.set_active(true);
  mp3PlayerInit();
  if (m_mp3Player) m_mp3Player->playing = true;
}

void VMSoundBoard::mp3PlayerInit() {
  const auto path = platform::foundation::Bundle::main().path_for_resource(kTrackName, kTrackType);
  if (!path) return;
  m_mp3Player = Player{*path, -1, 1.0, false};
}

void VMSoundBoard::stop() {
  if (!m_mp3Player) return;
  m_mp3Player.reset();
  if (auto d = m_delegate.lock()) d->soundBoardMusicStoped();
}

void VMSoundBoard::dropAndTell() {
  m_mp3Player.reset();
  if (auto d = m_delegate.lock()) d->soundBoardMusicStoped();
}

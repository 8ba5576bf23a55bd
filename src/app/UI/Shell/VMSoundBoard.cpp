#include "app/UI/Shell/VMSoundBoard.h"

#include "platform/Bundle.h"
#include "platform/media/AudioSession.h"

void VMSoundBoard::play() {
  using platform::media::AudioSession;
  auto& session = AudioSession::shared();
  session.set_category(AudioSession::kCategoryPlayback);
  session.set_active(true);
  // The silent track plays along with the user's own audio (the older
  // systems' session property and the newer category option mean the same
  // here).
  session.set_category(AudioSession::kCategoryPlayback, AudioSession::kMixWithOthers);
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

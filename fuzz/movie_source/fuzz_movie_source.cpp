// Played bytes as the movie player meets them: a file the kernel's web
// server or a finished download hands over, opened by content, its packets
// read and decoded, one seek, the latest frame drawn small. Whatever the
// bytes, the source opens or answers an error, every packet read decodes or
// fails cleanly, and the times it reports are numbers.
//
// At most kPackets packets an input: a few hundred bytes can name an hour of
// frames, and past the first packets a long film runs the same code.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/media/MovieSource.h"
#include "support/FuzzTempDir.h"

namespace {

constexpr int kPackets = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TempDir dir;
  const std::string path = dir.write("movie", data, size);
  std::string error;
  auto source = platform::media::MovieSource::open(path, [] { return false; }, 2.0, error);
  if (!source) {
    if (error.empty()) std::abort(); // a refusal always says why
    return 0;
  }
  const platform::media::MovieInfo& info = source->info();
  if (!info.has_video && !info.has_audio) std::abort();
  if (!std::isfinite(info.duration) || info.duration < 0 || info.width < 0 || info.height < 0) std::abort();

  platform::media::MoviePacket packet;
  for (int i = 0; i < kPackets; ++i) {
    if (i == kPackets / 2) source->seek(info.duration / 2, error);
    if (source->read(packet, error) != platform::media::MovieSource::Read::kPacket) break;
    if (!source->decode(packet, error)) break;
    for (const platform::media::AudioChunk& chunk : source->take_audio()) {
      if (chunk.channels > 0 && chunk.samples.size() % static_cast<size_t>(chunk.channels) != 0) std::abort();
    }
  }
  if (auto frame = source->latest_frame_image(32); frame && (frame->width() <= 0 || frame->width() > 32)) {
    std::abort();
  }
  return 0;
}

#pragma once
// One opened movie: FFmpeg's demuxer over a file or network address, with a
// decoder for the first video stream and the first audio stream (its samples
// kept for the player to hand to the sound output when they are due). Every FFmpeg handle has an
// RAII owner. Blocking calls poll `interrupt` and give up when it answers
// true. Threads: reads, audio decoding and seeks on one thread at a time
// (the player serialises them); video decoding and the latest frame on one
// other thread, which also seeks. The two streams decode into frames of
// their own.

#include "platform/ui/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

struct MovieInfo {
  double duration = 0.0; // seconds; 0 when the container does not say
  int width = 0;         // natural size of the video; 0 without video
  int height = 0;
  bool has_video = false;
  bool has_audio = false;
};

// A demuxed packet of a selected stream; times in seconds from the start of
// the media.
struct MoviePacket {
  enum class Stream { kVideo, kAudio };
  Stream stream = Stream::kVideo;
  double decode_time = 0.0;
  double end_time = 0.0; // presentation time plus duration
  std::shared_ptr<void> packet; // the AVPacket, freed by its deleter
};

// Decoded audio: interleaved samples (nominally -1 to 1) of `channels`
// channels, heard from `time` (seconds from the start of the media).
struct AudioChunk {
  double time = 0.0;
  int channels = 1;
  int rate = 0;
  std::vector<float> samples;
  double end_time() const {
    return rate > 0 && channels > 0 ? time + double(samples.size() / size_t(channels)) / rate : time;
  }
};

class MovieSource {
public:
  enum class Read { kPacket, kEnd, kError };

  ~MovieSource();
  MovieSource(const MovieSource&) = delete;
  MovieSource& operator=(const MovieSource&) = delete;

  // Opens `location` (a path or an address FFmpeg reads); nullptr with
  // `error` set when it cannot be opened or holds no audio or video.
  // `io_timeout_seconds` bounds each network read.
  static std::unique_ptr<MovieSource> open(const std::string& location, std::function<bool()> interrupt,
                                           double io_timeout_seconds, std::string& error);

  const MovieInfo& info() const { return m_info; }
  // Next packet of a selected stream; kEnd at the end of the data.
  Read read(MoviePacket& packet, std::string& error);
  // Moves to the key frame at or before `seconds` and flushes the decoders.
  bool seek(double seconds, std::string& error);
  // Decodes a packet. A video frame whose presentation time is known is
  // kept as the latest frame; false with `error` set on a decoding failure
  // that ends the play.
  bool decode(const MoviePacket& packet, std::string& error);
  // Audio decoded since the last call, oldest first (the decoding side of
  // the audio: the reading thread).
  std::vector<AudioChunk> take_audio();
  // Presentation time of the latest decoded video frame (seconds), if any.
  std::optional<double> latest_frame_time() const;
  // The latest decoded video frame as an image (at most `max_width` wide).
  std::optional<ui::Image> latest_frame_image(int max_width) const;
  // Bytes read from the input so far.
  int64_t bytes_read() const;

private:
  struct Handles;
  MovieSource();
  std::unique_ptr<Handles> m_h;
  MovieInfo m_info;
};

} // namespace platform::media

#include "platform/media/MovieSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform::media {
namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct DictFreer {
  void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};

int interrupt_trampoline(void* opaque) {
  const auto* interrupt = static_cast<const std::function<bool()>*>(opaque);
  return (*interrupt && (*interrupt)()) ? 1 : 0;
}

// Only these protocols may be reached, also from inside a playlist: no
// pipes, no subprocess-like protocols, nothing beyond files and HTTP.
constexpr const char* kProtocols = "file,http,https,tcp,tls,crypto";

} // namespace

struct MovieSource::Handles {
  std::function<bool()> interrupt;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecFreer> video;
  std::unique_ptr<AVCodecContext, CodecFreer> audio;
  // One frame to decode into per stream: video and audio are decoded on
  // different threads (the player's worker and its reader).
  std::unique_ptr<AVFrame, FrameFreer> scratch{av_frame_alloc()};
  std::unique_ptr<AVFrame, FrameFreer> audio_scratch{av_frame_alloc()};
  std::unique_ptr<AVFrame, FrameFreer> latest{av_frame_alloc()};
  std::vector<AudioChunk> audio_out; // decoded, not yet taken
  bool have_latest = false;
  double latest_time = 0.0;
  int video_index = -1;
  int audio_index = -1;
  double start_seconds = 0.0;
  // Bumped by every call on the demuxer and the audio decoder (`demux_uses`)
  // and on the video decoder and its frames (`video_uses`). FFmpeg's own
  // memory is out of the thread sanitizer's sight; these counters are not,
  // so two calls that callers failed to keep apart show up as a race here.
  uint64_t demux_uses = 0;
  uint64_t video_uses = 0;

  // Seconds from the start of the media of a stream's time stamp. Reads the
  // demuxer's stream table: the reading side only.
  double seconds(int64_t ts, int stream) const {
    return double(ts) * av_q2d(format->streams[stream]->time_base) - start_seconds;
  }
  // The same for a decoded video frame, in the decoder's own time base: the
  // decoding side never touches the demuxer, which may grow its stream table
  // (a playlist's new streams) while it reads.
  double video_seconds(int64_t ts) const { return double(ts) * av_q2d(video->pkt_timebase) - start_seconds; }
};

namespace {
// One sample of any of FFmpeg's plain sample formats as a float.
float sample_at(const uint8_t* plane, AVSampleFormat packed, size_t index) {
  switch (packed) {
  case AV_SAMPLE_FMT_U8: return (float(plane[index]) - 128.0f) / 128.0f;
  case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const int16_t*>(plane)[index]) / 32768.0f;
  case AV_SAMPLE_FMT_S32: return float(double(reinterpret_cast<const int32_t*>(plane)[index]) / 2147483648.0);
  case AV_SAMPLE_FMT_S64: return float(double(reinterpret_cast<const int64_t*>(plane)[index]) / 9223372036854775808.0);
  case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(plane)[index];
  case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(plane)[index]);
  default: return 0.0f;
  }
}

// The frame's samples, interleaved, into `chunk`; false for a format we do
// not know or an empty frame.
bool to_float_samples(const AVFrame& frame, AudioChunk& chunk) {
  const auto format = AVSampleFormat(frame.format);
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  const int channels = frame.ch_layout.nb_channels;
  if (frame.nb_samples <= 0 || channels <= 0 || channels > 64 || frame.sample_rate <= 0) return false;
  if (packed == AV_SAMPLE_FMT_NONE || packed >= AV_SAMPLE_FMT_NB) return false;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const size_t count = size_t(frame.nb_samples);
  chunk.channels = channels;
  chunk.rate = frame.sample_rate;
  chunk.samples.resize(count * size_t(channels));
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      chunk.samples[i * size_t(channels) + size_t(c)] =
          planar ? sample_at(frame.extended_data[c], packed, i) : sample_at(frame.extended_data[0], packed, i * size_t(channels) + size_t(c));
    }
  }
  return true;
}
} // namespace

MovieSource::MovieSource() : m_h(std::make_unique<Handles>()) {}
MovieSource::~MovieSource() = default;

namespace {
std::unique_ptr<AVCodecContext, CodecFreer> open_decoder(AVStream* stream, std::string& error) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    error = "no decoder for the stream";
    return nullptr;
  }
  std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) {
    error = "cannot set up the decoder";
    return nullptr;
  }
  ctx->thread_count = 1;
  ctx->pkt_timebase = stream->time_base;
  if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) {
    error = "cannot open the decoder: " + av_error_text(rc);
    return nullptr;
  }
  return ctx;
}
} // namespace

std::unique_ptr<MovieSource> MovieSource::open(const std::string& location, std::function<bool()> interrupt,
                                               double io_timeout_seconds, std::string& error) {
  // FFmpeg's own console chatter (a 404, a damaged packet) would drown the
  // test output; failures reach the caller as `error` instead.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
  std::unique_ptr<MovieSource> source(new MovieSource());
  Handles& h = *source->m_h;
  h.interrupt = std::move(interrupt);

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  raw->interrupt_callback.callback = interrupt_trampoline;
  raw->interrupt_callback.opaque = &h.interrupt;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
  av_dict_set_int(&options, "rw_timeout", int64_t(io_timeout_seconds * 1e6), 0);
  // The kernel's live playlist names its segments "/live/<key>?seq=N", with
  // no file extension: the HLS demuxer must not insist on one. Other
  // demuxers leave the option unused.
  av_dict_set(&options, "extension_picky", "0", 0);
  std::unique_ptr<AVDictionary, DictFreer> options_owner;
  const int rc = avformat_open_input(&raw, location.c_str(), nullptr, &options);
  options_owner.reset(options);
  if (rc < 0) { // avformat_open_input has freed `raw`
    error = "cannot open: " + av_error_text(rc);
    return nullptr;
  }
  h.format.reset(raw);
  if (const int info_rc = avformat_find_stream_info(raw, nullptr); info_rc < 0) {
    error = "cannot read the stream information: " + av_error_text(info_rc);
    return nullptr;
  }
  h.start_seconds = raw->start_time == AV_NOPTS_VALUE ? 0.0 : double(raw->start_time) / AV_TIME_BASE;

  h.video_index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  h.audio_index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, h.video_index, nullptr, 0);
  if (h.video_index < 0 && h.audio_index < 0) {
    error = "no audio or video stream";
    return nullptr;
  }
  if (h.video_index >= 0) {
    h.video = open_decoder(raw->streams[h.video_index], error);
    if (!h.video) return nullptr;
  }
  if (h.audio_index >= 0) {
    h.audio = open_decoder(raw->streams[h.audio_index], error);
    if (!h.audio) return nullptr;
  }
  if (!h.scratch || !h.audio_scratch || !h.latest) {
    error = "out of memory";
    return nullptr;
  }

  MovieInfo& info = source->m_info;
  info.duration = raw->duration == AV_NOPTS_VALUE || raw->duration < 0 ? 0.0 : double(raw->duration) / AV_TIME_BASE;
  info.has_video = h.video_index >= 0;
  info.has_audio = h.audio_index >= 0;
  if (info.has_video) {
    info.width = std::max(0, raw->streams[h.video_index]->codecpar->width);
    info.height = std::max(0, raw->streams[h.video_index]->codecpar->height);
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (int(i) != h.video_index && int(i) != h.audio_index) raw->streams[i]->discard = AVDISCARD_ALL;
  }
  return source;
}

MovieSource::Read MovieSource::read(MoviePacket& out, std::string& error) {
  Handles& h = *m_h;
  ++h.demux_uses;
  for (;;) {
    std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!packet) {
      error = "out of memory";
      return Read::kError;
    }
    const int rc = av_read_frame(h.format.get(), packet.get());
    if (rc == AVERROR_EOF) return Read::kEnd;
    if (rc < 0) {
      // A short read at the end of a plain file reports as an I/O error on
      // some inputs; treat only real errors as such.
      if (h.format->pb != nullptr && avio_feof(h.format->pb) && h.format->pb->error == 0) return Read::kEnd;
      error = "read failed: " + av_error_text(rc);
      return Read::kError;
    }
    const int index = packet->stream_index;
    if (index != h.video_index && index != h.audio_index) continue;
    out.stream = index == h.video_index ? MoviePacket::Stream::kVideo : MoviePacket::Stream::kAudio;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    out.decode_time = dts == AV_NOPTS_VALUE ? 0.0 : h.seconds(dts, index);
    out.end_time = pts == AV_NOPTS_VALUE ? out.decode_time : h.seconds(pts + std::max<int64_t>(0, packet->duration), index);
    out.packet = std::static_pointer_cast<void>(packet);
    return Read::kPacket;
  }
}

bool MovieSource::seek(double seconds, std::string& error) {
  Handles& h = *m_h;
  ++h.demux_uses;
  ++h.video_uses;
  const auto target = int64_t((std::max(0.0, seconds) + h.start_seconds) * AV_TIME_BASE);
  if (const int rc = av_seek_frame(h.format.get(), -1, target, AVSEEK_FLAG_BACKWARD); rc < 0) {
    error = "seek failed: " + av_error_text(rc);
    return false;
  }
  if (h.video) avcodec_flush_buffers(h.video.get());
  if (h.audio) avcodec_flush_buffers(h.audio.get());
  h.audio_out.clear();
  return true;
}

bool MovieSource::decode(const MoviePacket& packet, std::string& error) {
  Handles& h = *m_h;
  const bool video = packet.stream == MoviePacket::Stream::kVideo;
  ++(video ? h.video_uses : h.demux_uses);
  AVCodecContext* ctx = video ? h.video.get() : h.audio.get();
  if (ctx == nullptr) return true;
  const int sent = avcodec_send_packet(ctx, static_cast<AVPacket*>(packet.packet.get()));
  // A damaged packet is skipped, as players do; the rest of the stream may be fine.
  if (sent == AVERROR_INVALIDDATA) return true;
  if (sent < 0 && sent != AVERROR(EAGAIN)) {
    error = "decoding failed: " + av_error_text(sent);
    return false;
  }
  AVFrame* into = video ? h.scratch.get() : h.audio_scratch.get();
  for (;;) {
    const int rc = avcodec_receive_frame(ctx, into);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc == AVERROR_INVALIDDATA) continue;
    if (rc < 0) {
      error = "decoding failed: " + av_error_text(rc);
      return false;
    }
    if (video) {
      const int64_t ts = h.scratch->best_effort_timestamp;
      av_frame_unref(h.latest.get());
      av_frame_move_ref(h.latest.get(), h.scratch.get());
      h.have_latest = true;
      h.latest_time = ts == AV_NOPTS_VALUE ? packet.decode_time : h.video_seconds(ts);
    } else {
      const int64_t ts = into->best_effort_timestamp;
      AudioChunk chunk;
      chunk.time = ts == AV_NOPTS_VALUE ? packet.decode_time
                                        : double(ts) * av_q2d(h.audio->pkt_timebase) - h.start_seconds;
      if (to_float_samples(*into, chunk)) h.audio_out.push_back(std::move(chunk));
      av_frame_unref(into);
    }
  }
}

std::vector<AudioChunk> MovieSource::take_audio() { return std::exchange(m_h->audio_out, {}); }

std::optional<double> MovieSource::latest_frame_time() const {
  if (!m_h->have_latest) return std::nullopt;
  return m_h->latest_time;
}

std::optional<ui::Image> MovieSource::latest_frame_image(int max_width) const {
  const Handles& h = *m_h;
  if (!h.have_latest) return std::nullopt;
  const AVFrame* frame = h.latest.get();
  if (frame->width <= 0 || frame->height <= 0) return std::nullopt;
  int width = frame->width;
  int height = frame->height;
  if (max_width > 0 && width > max_width) {
    height = std::max(1, int(std::lround(double(height) * max_width / width)));
    width = max_width;
  }
  height = std::min(height, ui::Image::kMaxSide);
  SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                   AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (sws == nullptr) return std::nullopt;
  ui::Image image(width, height);
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(image.native_data()), nullptr, nullptr, nullptr};
  int strides[4] = {image.native_stride(), 0, 0, 0};
  const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(sws);
  if (rows <= 0) return std::nullopt;
  return image;
}

int64_t MovieSource::bytes_read() const {
  const AVFormatContext* ctx = m_h->format.get();
  return ctx != nullptr && ctx->pb != nullptr ? ctx->pb->bytes_read : 0;
}

} // namespace platform::media

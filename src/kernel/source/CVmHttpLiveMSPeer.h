#pragma once
// CVmHttpLiveMSPeer: the source through which a live task (type 4) follows
// its channel on a media server, on the engine of CVmHttpMSPeer. Two kinds of
// request share the kept-alive connection:
//   199 chunk-info: "GET /livestream/<hash>.m3u8?..." answered 200 with an
//       HLS playlist, whose chunks go to the grid (live context and task)
//       and into this peer's chunk set;
//   6 segment: a byte range of one chunk's segment path (from the task's
//       chunk record) answered 206 and written as a sub-piece of the chunk
//       named by the answer's "filename=" (chunk 0 when it names none).
// A chunk-info request leaves the queue as soon as it is sent. Peer mode 3.
// A playlist the parser refuses (fragmented MP4, byte-range segments,
// segments without the service's chunk tags) fails the peer with the reason
// in its log: the channel gets no chunk, so the player's playlist request
// ends in 404 after the local playlist's wait and the player ends the play,
// instead of listing segments that can never be served. The server is tried
// again later.
// Threads: kernel thread-pool thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/Task/CVpSlidingBitField.h"
#include "kernel/source/CVmHttpMSPeer.h"

class CVmHttpLiveMSPeer : public CVmHttpMSPeer {
public:
  static constexpr int32_t kTypeChunkInfo = 199;
  // Stops the playlist query loop on a lying server.
  static constexpr size_t kMaxPlaylistChunks = 4096;

  CVmHttpLiveMSPeer();

  int32_t send_node(CVmNode&& node) override;
  bool is_live() const override { return true; }
  bool has_chunk(uint32_t chunk) override { return m_chunks.test(chunk); }
  int32_t get_status(peer_kernel_info&) override { return 0; }

  const CVpSlidingBitField& chunk_set() const { return m_chunks; }
  // The query of a playlist request: "?codec=ts", "?len=N&codec=ts" or
  // "?seq=S&len=N&codec=ts".
  static std::string playlist_query(uint32_t start, uint16_t count);

protected:
  std::string build_request(const CVmNode& node, bool& charge) override;
  bool leaves_queue_when_sent(const CVmNode& node) const override { return node.type == kTypeChunkInfo; }
  void on_ok_answer(std::string_view body) override;
  void on_partial_answer(std::string_view head, size_t head_end, std::string_view body) override;
  void on_out_of_step(int64_t total, int64_t position, int64_t wrong_byte) override;
  // Any status from 300 to 599 fails the peer (last error 30) as it does
  // the small-video peer, except a segment the origin has deleted (below).
  bool on_error_answer(int32_t status) override;

private:
  // What each answer on the connection answers, in send order (HTTP/1.1
  // answers come in request order): node type and chunk.
  struct Sent {
    int32_t type;
    uint32_t chunk;
  };
  // Bounded: a server that never answers fails its time-out long before.
  static constexpr size_t kMaxSent = 1024;
  void forget_answered();
  std::deque<Sent> m_sent;
  CVpSlidingBitField m_chunks;
  uint32_t m_delivery_offset = 0;
  uint32_t m_delivery_length = 0;
};

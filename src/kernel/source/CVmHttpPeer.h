#pragma once
// CVmHttpPeer: fetches one metadata file of a task (mode 5: the metafile,
// mode 6: the JSON description) with a single GET through the connection
// handler the pool opened to the server, and hands the whole file to the
// grid (IVmHttpPeerTask::deliver_http_file). In mode 6 the answer must
// carry a "JSON-SHA1: " header, whose value is appended to the file.
//
// States: 0 created, 1 request sent (5 s for the first answer), 2 receiving
// (each 5 s must bring 16 KiB more, or the rest), 3 finished (do_run answers
// -1). Last errors: 1 no answer in time, 3 the
// first answer arrived, 4 answer refused, 5 the grid refused the file.
//
// Hostile input: the head is capped at kMaxHead bytes and the body at the
// announced Content-Length (itself capped); a body longer than announced
// refuses the answer instead of waiting forever.
// Threads: kernel thread-pool thread only.

#include <cstdint>
#include <string>

#include "foundation/VmTimer.h"
#include "kernel/source/CVmHttpPeerBase.h"

class CVmHttpPeer : public CVmHttpPeerBase {
public:
  static constexpr int32_t kModeMetafile = 5;
  static constexpr int32_t kModeJson = 6;
  static constexpr double kResponseTimeout = 5.0;
  // A server's head that never ends, or a Content-Length past any metafile
  // or description, would have us buffer what the server names: refused.
  static constexpr size_t kMaxHead = 16 * 1024;
  static constexpr int64_t kMaxBody = 16 * 1024 * 1024;
  // While receiving, every kResponseTimeout must bring this much more of the
  // answer (or all of the rest): a server that trickles a byte now and then
  // would otherwise hold the peer as long as its announced length lasts.
  static constexpr int64_t kProgressBytes = 16384;

  enum State : int32_t { kCreated = 0, kWaiting = 1, kReceiving = 2, kFinished = 3 };
  enum Error : int32_t { kNoError = 0, kTimeout = 1, kFirstAnswer = 3, kRefused = 4, kGridRefused = 5 };

  explicit CVmHttpPeer(int32_t mode);
  ~CVmHttpPeer() override;

  int32_t do_run(int32_t* counters, int32_t count) override;
  int32_t close_peer(int32_t reason) override;
  int32_t get_peer_mode() const override { return m_mode; }
  void on_closed() override;

  int32_t state() const { return m_state; }
  const std::string& request_text() const { return m_request; }
  const std::string& sha_value() const { return m_sha; }
  int32_t response_code() const { return m_response_code; }

private:
  void build_request();
  void wait_first_answer();
  void receive();
  // Parses the head once "\r\n\r\n" arrived; false when refused.
  bool parse_head(size_t head_end);
  void refuse();
  void deliver();
  // Counts received bytes toward the progress window; a full window (or the
  // whole body) restarts it.
  void note_progress(size_t bytes);
  // The answer stopped coming: ends the peer as one that does not answer.
  void stalled();
  std::string log_prefix();

  std::wstring m_host;
  std::wstring m_path;
  std::string m_request;
  std::string m_buffer;
  int32_t m_response_code = 0;
  int64_t m_content_length = 0;
  bool m_head_parsed = false;
  std::unique_ptr<CVpPerIOPkt> m_pending;
  Units m_received;
  int32_t m_mode;
  int32_t m_state = kCreated;
  std::string m_sha;
  VM::timer m_stopwatch;
  VM::timer m_progress;        // since the progress window began
  int64_t m_window_bytes = 0;  // bytes received in it
};

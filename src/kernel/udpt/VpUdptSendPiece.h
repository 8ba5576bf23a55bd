#pragma once
// CVpUdptSendPiece: the serving side of a connection. It checks and sorts
// the peer's mini requests, keeps the sub-pieces the upper layer handed over
// for this peer, asks the upper layer once for each sub-piece it lacks, and
// answers each request with one minipiece, paced by the set's global upload
// bucket and the connection's own (1400 tokens a minipiece). It also offers
// the connection's rate and statistics operations and the serving score.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kernel/CVPTokenBucket.h"
#include "kernel/udpt/CVpUdpt.h"
#include "kernel/udpt/VmCountedKeys.h"
#include "kernel/udpt/VmKeyedValues.h"
#include "kernel/udpt/minireq_info.h"

// The numbers of answered mini requests and when each was last answered,
// indexed by time as well, so that the oldest is found without a scan (a
// connection answers thousands a second and keeps about 4 s of them).
//
// The time index is a queue of (time, number) in that order: answers come
// in time order, so an entry goes on at (or next to) the back, and the
// oldest is at the front. An entry whose number was erased or answered
// again since is left in the queue, stale, and dropped when it reaches the
// front; the number index says which entries still stand.
class served_numbers {
public:
  // When n was last answered, or null.
  const int64_t* find(int32_t n) const;
  void erase(int32_t n);
  // Records n as answered at `now`; a number not held first evicts the one
  // with the oldest time (the lowest number among equal times) when `bound`
  // or more are held.
  void record(int32_t n, int64_t now, size_t bound);
  // Removes every entry older than the time of the entry at position
  // size / 2 in number order (nothing when fewer than 2 are held).
  void prune_half();
  size_t size() const { return m_by_number.size(); }

private:
  struct entry {
    int64_t time;
    int32_t number;
  };
  bool stands(const entry& e) const;
  void push(int64_t time, int32_t number);
  // Removes stale entries from the front of the queue.
  void drop_stale_front();

  keyed_values<int32_t, int64_t> m_by_number;
  std::deque<entry> m_by_time;    // in (time, number) order, stale entries included
  std::vector<int32_t> m_scratch; // prune_half's numbers
};

class CVpUdptSendPiece : public CVpUdpt {
public:
  static constexpr int32_t kMinipieceSize = 1350;
  static constexpr uint32_t kTokens = 1400;
  static constexpr uint32_t kMinRate = 40000;
  static constexpr uint32_t kInitialRate = 2500;

  struct subreq {
    uint32_t piece = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t base = 0;
    bool posted = false;
    int64_t posted_at = 0; // when it was last handed up
    bool if_can_post() const { return !posted; }
  };
  // A waiting request handed up this long ago and asked for again by the
  // peer (under the same numbers) is handed up again: the upper layer
  // dropped it (a full response queue drops silently), and the peer repeats
  // the numbers of a request until it is served. (The peer layer takes no
  // second copy of a request it still holds.)
  static constexpr int64_t kAskAgainMs = 1000;
  struct subpiece_info {
    std::vector<uint8_t> bytes;
    int32_t length = 0;
    int64_t created = 0;
    int32_t marker = 0;
  };

  CVpUdptSendPiece(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state);
  ~CVpUdptSendPiece() override;

  void set_rate(uint32_t rate) override;
  uint32_t rate_word() const override { return m_rate; }
  int32_t get_upload() const override { return m_statics.get_upload(); }
  int32_t get_valid_upload() const override { return m_statics.get_valid_upload(); }
  int32_t get_avg_valid_upload() const override { return m_statics.get_avg_valid_upload(); }
  int32_t get_retransmit_rate() const override { return m_statics.get_retransmit_rate(); }
  int32_t get_avg_retransmit_rate() const override { return m_statics.get_avg_retransmit_rate(); }
  int32_t get_peak_valid_upload() const override { return m_statics.get_peak_valid_upload(); }
  int32_t usable_packets() const override;
  int32_t score() const override;

  size_t serve_queue_size() const { return m_serve.size(); }
  size_t served_count() const { return m_served.size(); }
  size_t waiting_size() const { return m_waiting.size(); }
  size_t stored_count() const { return m_stored.size(); }
  uint64_t stored_bytes() const { return m_stored_bytes; }
  uint32_t served_bound() const { return m_served_bound; }
  VM::flux_bucket& bucket() { return m_bucket; }

protected:
  // A received mini request (command 5).
  void on_mini_request(std::unique_ptr<CVpPacket> packet);
  // A sub-piece handed over by the upper layer (node type 7).
  void post_piece(std::unique_ptr<CVpPerIOPkt> unit);
  // The serving side's periodic work.
  void tick_serve();

private:
  enum class Served { kSent, kDropped, kSendFailed };
  // Serves the front request; `now` is the tick's clock reading, the time
  // the request counts as answered at.
  Served serve_front(int64_t now);
  // A mini request for a sub-piece not stored: the upper layer is asked for
  // it once (again when the peer asks under new numbers).
  void wait_for_subpiece(const minireq_info& r, uint32_t sequence);
  void if_remove_subpiece();
  // The store and its indexes (by age, total bytes, marked count), changed
  // only through these.
  void store_subpiece(uint64_t key, subpiece_info info);
  void erase_stored(std::map<uint64_t, subpiece_info>::iterator it);
  // The stored sub-piece of `key` (or the end): the last one found is
  // looked at first, as a sub-piece's requests come one after another.
  std::map<uint64_t, subpiece_info>::iterator find_stored(uint64_t key);
  void move_out_waiting_minireq(uint32_t piece, uint32_t offset, uint32_t length);
  // The serve queue and its indexes by request number and by sub-piece,
  // changed only through these.
  void queue_request(const minireq_info& r, uint32_t sequence, bool front);
  void unqueue_front();
  bool queued_number(uint32_t sequence) const { return m_serve_numbers.contains(sequence); }
  bool queued_subpiece(uint64_t key) const { return m_serve_subpieces.contains(key); }

  // A queued mini request: its number and its data, read once.
  struct served_request {
    uint32_t sequence;
    minireq_info r;
  };
  std::deque<served_request> m_serve;
  counted_keys<uint32_t> m_serve_numbers;   // request number -> queued copies
  counted_keys<uint64_t> m_serve_subpieces; // sub-piece key -> queued requests
  served_numbers m_served;
  uint32_t m_served_bound = 64;
  uint32_t m_rate = kInitialRate;
  CVPMiniTokenBucket m_bucket;
  local_timer m_stat_timer{5000};
  local_timer m_dump_timer{1000};
  std::list<subreq> m_waiting;
  // m_waiting by sub-piece key: every mini request for a sub-piece not
  // stored looked for its entry, and a link asks for hundreds at once.
  keyed_values<uint64_t, std::list<subreq>::iterator> m_waiting_by_key;
  std::map<uint64_t, subpiece_info> m_stored;
  // The entry find_stored found last, or the end; erase_stored clears it.
  std::map<uint64_t, subpiece_info>::iterator m_last_stored = m_stored.end();
  // The stored sub-pieces by creation time, then key (the store's own order
  // among equal times), so that eviction finds the oldest without a scan:
  // a fast link stores thousands and posts one per 16 KiB served.
  std::set<std::pair<int64_t, uint64_t>> m_stored_by_age;
  uint64_t m_stored_bytes = 0;
  size_t m_stored_marked = 0; // stored sub-pieces of marker 1
};

#pragma once
// The stream states of the compressed-heads download. The heads manager
// sorts heads into the first head (needed before playback can begin) and the
// others, and always has exactly one current state:
//   1 buffering  fetches the first head; when it is done -> 2
//   2 play       fetches the other heads while the download is far enough
//                ahead of the play position (from 25 pieces on, until the
//                lead drops below 10) or in steady download; when done -> 3
//   3 end        fetches nothing (also the state before any heads list)
// The states hold no heads themselves: they work on the manager's head map
// of their number. Owned by the heads manager; kernel thread-pool thread.

#include <cstdint>

class CVmCompressHeadMgmt;
class IVmPeer;

class CVmStmStateBase {
public:
  virtual ~CVmStmStateBase() = default;

  // Lets the head files of this state's map issue requests to `peer` while
  // `count` lasts; the number of requests issued.
  virtual int32_t allocate_head_requests(CVmCompressHeadMgmt& manager, IVmPeer& peer, int32_t& count,
                                         int32_t value_a, int32_t value_b);
  virtual void get_limits(int32_t& out_count, int32_t& out_ms) const = 0;
  // The request position of the state's first head (buffering only).
  virtual void get_head_request_info(CVmCompressHeadMgmt& manager, uint32_t& out_a, uint32_t& out_b) = 0;
  // The state's map has run empty.
  virtual void on_heads_done(CVmCompressHeadMgmt& manager) = 0;
  virtual int32_t state_id() const = 0;

protected:
  // The shared request loop over the map of `state_id()`.
  int32_t request_loop(CVmCompressHeadMgmt& manager, IVmPeer& peer, int32_t& count, int32_t value_a,
                       int32_t value_b);
};

class CVmStmStateBuffering : public CVmStmStateBase {
public:
  void get_limits(int32_t& out_count, int32_t& out_ms) const override {
    out_count = 3;
    out_ms = 3000;
  }
  void get_head_request_info(CVmCompressHeadMgmt& manager, uint32_t& out_a, uint32_t& out_b) override;
  void on_heads_done(CVmCompressHeadMgmt& manager) override;
  int32_t state_id() const override { return 1; }
};

class CVmStmStatePlay : public CVmStmStateBase {
public:
  static constexpr uint32_t kStopLead = 10;
  static constexpr uint32_t kStartLead = 25;

  int32_t allocate_head_requests(CVmCompressHeadMgmt& manager, IVmPeer& peer, int32_t& count, int32_t value_a,
                                 int32_t value_b) override;
  void get_limits(int32_t& out_count, int32_t& out_ms) const override {
    out_count = 2;
    out_ms = 10000;
  }
  void get_head_request_info(CVmCompressHeadMgmt&, uint32_t& out_a, uint32_t& out_b) override { out_a = out_b = 0; }
  void on_heads_done(CVmCompressHeadMgmt& manager) override;
  int32_t state_id() const override { return 2; }
  bool active() const { return m_active; }

private:
  bool m_active = false;
};

class CVmStmStateEnd : public CVmStmStateBase {
public:
  int32_t allocate_head_requests(CVmCompressHeadMgmt&, IVmPeer&, int32_t&, int32_t, int32_t) override { return 0; }
  void get_limits(int32_t& out_count, int32_t& out_ms) const override {
    out_count = 2;
    out_ms = 10000;
  }
  void get_head_request_info(CVmCompressHeadMgmt&, uint32_t& out_a, uint32_t& out_b) override { out_a = out_b = 0; }
  void on_heads_done(CVmCompressHeadMgmt&) override {}
  int32_t state_id() const override { return 3; }
};

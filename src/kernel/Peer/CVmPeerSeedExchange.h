#pragma once
// CVmPeerSeedExchange: one client peer's side of what a task needs before it
// can play: the sizes of the seed sub-files (metafile and JSON description,
// messages 232/233), the task's compressed MP4 head records (234/235, with
// an answer deferred until the task has records), a metafile the remote
// pushes (203) and a pushed sub-file notice (239).
//
// The peer owns one and hands it the nodes of those types; everything the
// exchange needs of the peer and its task goes through IVmSeedExchangeHost.
// Used on the peer's work-step thread (the kernel thread-pool thread).

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVmNode;
class CVmPeerPrefileMgmt;

class IVmSeedExchangeHost {
public:
  virtual ~IVmSeedExchangeHost() = default;

  // --- the peer ---
  virtual void queue_node(CVmNode&& node) = 0;
  virtual std::string describe() = 0;
  virtual std::string describe_short() = 0;
  virtual uint32_t upload_rate() = 0;
  virtual CVmPeerPrefileMgmt& prefile() = 0;
  // The remote takes deferred heads answers (it reported a recent version).
  virtual bool serves_mp4_heads() = 0;
  // Kernel milliseconds when the metafile request went to this remote.
  virtual int64_t metafile_request_ms() = 0;
  // The remote's IPv4 address (host order) and TCP port.
  virtual uint32_t remote_ipv4() = 0;
  virtual uint16_t remote_tcp_port() = 0;

  // --- the task ---
  // Size of sub-file 0 (metafile) or 1 (JSON description); below 0 when the
  // task cannot tell. `buffer` holds 40 bytes the task may fill.
  virtual int64_t subfile_size(int32_t index, uint8_t* buffer) = 0;
  // The task's head records; `ok` enters true.
  virtual void fetch_heads(std::vector<MP4HeadInfo>& heads, bool& ok) = 0;
  // A heads answer of this remote (ok false: it has none).
  virtual void on_heads(const std::vector<MP4HeadInfo>& heads, bool ok) = 0;
  // Stores a pushed metafile: the task's result.
  virtual int32_t store_pushed_metafile(const uint8_t* data, int32_t length) = 0;
  // Ends the outstanding request the node answers.
  virtual void return_request(const CVmNode& node) = 0;
  virtual void on_pushed_subfile(uint64_t offset, uint64_t size) = 0;
  virtual VM::peer task_hash() = 0;
  // Hands a statistics record to the kernel's reporter.
  virtual void report(const std::string& record);
};

class CVmPeerSeedExchange {
public:
  static constexpr int32_t kSubfileSizeRequest = 232;
  static constexpr int32_t kSubfileSizeResponse = 233;
  static constexpr int32_t kHeadsInfoRequest = 234;
  static constexpr int32_t kHeadsInfoResponse = 235;
  static constexpr int32_t kPushMeta = 203;
  static constexpr int32_t kPushSubfile = 239;
  static constexpr size_t kSizePayloadBytes = 40;
  static constexpr uint32_t kNoHeads = 0xFFFFFFFF;

  explicit CVmPeerSeedExchange(IVmSeedExchangeHost& host) : m_host(host) {}

  int32_t rcv_subfile_size_req(const CVmNode& node);
  int32_t send_subfile_size_res(uint16_t mask);
  int32_t rcv_subfile_size_res(const CVmNode& node);
  int32_t rcv_heads_info_req(const CVmNode& node);
  int32_t send_heads_info_resp(const std::vector<MP4HeadInfo>& heads, bool ok);
  // The deferred answer: 0 when it went out, -1 when none was pending.
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>& heads);
  int32_t rcv_heads_info_resp(const CVmNode& node);
  int32_t rcv_push_meta(CVmNode& node);
  int32_t rcv_push_subfile(const CVmNode& node);

  bool heads_pending() const { return m_heads_pending; }

private:
  IVmSeedExchangeHost& m_host;
  bool m_heads_pending = false;
};

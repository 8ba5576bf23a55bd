/*
 * Stands in for both sides of an HTTP peer under test. ScriptTransport queues the bytes a test
 * feeds until the peer collects them, and stores what the peer sends as strings. FakeHttpGrid
 * hands out sub-pieces from a fixed plan and records what the peer reports, so a test sets the
 * public fields first, drives the peer and then reads the fields back.
 */
#pragma once
// Tests only: a scripted connection handler and a fake grid offering the
// three faces an HTTP peer looks for (CVmPeerTaskInterface, IVmPeerTask,
// IVmHttpPeerTask).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/Peer/VmPeerTestSupport_test.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/source/IVmHttpPeerTask.h"

// Records what the peer sends; hands over what the test feeds.
class ScriptTransport : public CVmPerHandlePkt {
public:
  std::vector<std::string> sent;
  Units inbox;
  // Returned by execute(), so a test can change it to make the peer see another result.
  int32_t execute_result = 0;
  int closes = 0;

  // Each call makes a unit of its own, so a test can split an answer at a chosen byte by feeding
  // it in two calls.
  void feed(const std::string& bytes) {
    auto unit = std::make_unique<CVpPerIOPkt>();
    unit->operation = CVpPerIOPkt::kReceive;
    unit->node.set_payload(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    inbox.push_back(std::move(unit));
  }
  int32_t execute() override { return execute_result; }
  int32_t status() override { return kUsable; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override {
    const auto& p = unit->node.payload();
    sent.emplace_back(p.begin(), p.end());
    return 0;
  }
  int32_t recv_pkt(Units& out) override {
    // Moves the queued units out and leaves the inbox empty, so each fed unit is delivered once.
    out.splice(out.end(), inbox);
    return 0;
  }
  void close() override { ++closes; }
  int32_t link_type() override { return kLinkTcp; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return kLinkTcp; }
};

class FakeHttpGrid : public FakeGrid, public FakePeerTask, public IVmHttpPeerTask {
public:
  explicit FakeHttpGrid(int32_t type = 7) : FakeGrid(0xAB, type), FakePeerTask(64) {}

  std::wstring file_path = L"clip.mp4";
  // Sub-pieces the strategy hands out, in order: (index, offset, length).
  std::vector<std::array<uint32_t, 3>> plan;
  // Index of the next plan entry; allocate_requests only moves it forward, so a later call carries
  // on where the last one stopped.
  size_t next = 0;
  int32_t deliver_answer = 0;
  std::vector<std::pair<int32_t, std::string>> files;
  std::map<uint32_t, ChunkInfo> chunk_infos;
  std::vector<std::vector<ChunkInfo>> chunk_lists;
  int super_node_removals = 0;
  std::vector<uint32_t> gone; // chunks a media server answered gone, in order

  std::wstring get_file_path() override { return file_path; }
  void allocate_requests(IVmPeer& peer, int32_t n, uint32_t) override {
    allocations.push_back(n);
    while (n > 0 && next < plan.size()) {
      CVmNode req(6);
      req.set_w(0, plan[next][0]);
      req.set_w(1, plan[next][1]);
      req.set_w(2, plan[next][2]);
      ++next;
      // Only an accepted request counts against n. A refused one is not offered again, since next
      // has already moved: with n = 1 and the first entry refused, the second is tried.
      if (peer.send_node(std::move(req)) > 0) --n;
    }
  }
  int32_t deliver_http_file(IVmPeer&, int32_t kind, const uint8_t* data, int32_t length) override {
    files.emplace_back(kind, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
    return deliver_answer;
  }
  int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) override {
    const auto it = chunk_infos.find(chunk);
    // An unknown chunk leaves out with its old contents.
    if (it == chunk_infos.end()) return -1;
    out = it->second;
    return 0;
  }
  void on_live_chunks(std::vector<ChunkInfo>& chunks, int32_t) override { chunk_lists.push_back(chunks); }
  void on_live_chunk_gone(uint32_t chunk) override { gone.push_back(chunk); }
  void remove_super_node() override { ++super_node_removals; }
};

/*
 * Serves the seed messages of one remote: it decodes the words of a node, asks the host for the
 * task's sizes or records, and queues the reply or hands the decoded values on. A request runs
 * straight into its send method, so an answer, if there is one, is queued before the receive
 * method returns. The exception is a heads request that meets a successful but empty record list:
 * it only sets a pending flag, which send_mp4_heads redeems later. That flag is the only state
 * kept here; the asked mask and the received sizes live in the host's prefile record. Apart from
 * send_mp4_heads, the handlers return 0 even when the exchange they handled failed.
 */
#include "kernel/Peer/CVmPeerSeedExchange.h"

#include <cstdint>

#include "kernel/Peer/CVmPeerPrefileMgmt.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/VmMp4HeadRecord.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kPeerSeedExchangeDumpPeers = 2;
constexpr int kLogSizes = 15;
constexpr int kLogHeadsRequest = 81;
constexpr int kLogHeadsResponse = 82;
constexpr int kLogHeadRecord = 83;
constexpr int32_t kMetaServedResult = 201;

void dump(const std::string& line) {
  if (dump_enabled(kPeerSeedExchangeDumpPeers)) dump_write(kPeerSeedExchangeDumpPeers, line);
}

} // namespace

// The record goes on as a C string, so it ends at its first NUL. A host that overrides this keeps
// its records away from the reporter.
void IVmSeedExchangeHost::report(const std::string& record) { report_record(record.c_str()); }

int32_t CVmPeerSeedExchange::rcv_subfile_size_req(const CVmNode& node) {
  // Only the low 16 bits of word 0 count: the low byte asks for the metafile, the high byte for
  // the JSON description. 0x0101 asks for both, 0x0100 for the JSON description alone.
  const auto mask = static_cast<uint16_t>(node.w(0));
  dump(VM::format("[peer]recv subfile size req|peer=%1%|torrent_size_req=%2%|json_size_req=%3%|", m_host.describe(),
                  mask & 0xFF, mask >> 8));
  return send_subfile_size_res(mask);
}

int32_t CVmPeerSeedExchange::send_subfile_size_res(uint16_t mask) {
  // Both size queries get this zeroed buffer, but it travels only when the JSON size was asked
  // for.
  std::vector<uint8_t> buffer(kSizePayloadBytes, 0);
  bool ok = true;
  int64_t torrent_size = 0;
  int64_t json_size = 0;
  const uint32_t torrent_asked = mask & 0xFF;
  const uint32_t json_asked = mask >> 8;
  if (torrent_asked != 0) {
    torrent_size = m_host.subfile_size(0, buffer.data());
    if (torrent_size < 0) ok = false;
  }
  // Skipped once the metafile query failed, because one negative size already cancels the whole
  // answer; the remote gets no partial reply.
  if (ok && json_asked != 0) {
    json_size = m_host.subfile_size(1, buffer.data());
    if (json_size < 0) ok = false;
  }
  if (ok) {
    CVmNode answer(kSubfileSizeResponse);
    // The mask is echoed unchanged because the receiving side accepts an answer only when it
    // equals the mask it asked with. A size that was not asked for stays 0 in its word.
    answer.set_w(0, mask);
    answer.set_w(1, static_cast<uint32_t>(torrent_size));
    answer.set_w(2, static_cast<uint32_t>(json_size));
    if (json_asked != 0) answer.set_payload(std::move(buffer));
    m_host.queue_node(std::move(answer));
  }
  dump(VM::format("[peer]send subfile size res|peer=%1%|res_suc=%2%|torrent_size_req=%3%|torrent_file_size=%4%|"
                  "json_size_req=%5%|json_size=%6%|",
                  m_host.describe(), ok ? 1 : 0, torrent_asked, torrent_size, json_asked, json_size));
  return 0;
}

int32_t CVmPeerSeedExchange::rcv_subfile_size_res(const CVmNode& node) {
  CVmPeerPrefileMgmt& prefile = m_host.prefile();
  const uint16_t act = prefile.get_subfile_mask();
  const auto mask = static_cast<uint16_t>(node.w(0));
  dump(VM::format("[peer]recv subfile size res|peer=%1%|act_mask=%2%|res_mask=%3%|torrent_size=%4%|json_size=%5%|",
                  m_host.describe(), act, mask, node.w(1), node.w(2)));
  if (log_enabled(kLogSizes)) {
    log_write(kLogSizes, VM::format("%1%|%2%|%3%|%4%|%5%", act, mask, node.w(1), node.w(2), m_host.describe_short()));
  }
  // The match must be exact: with 0x0101 stored, an answer for 0x0001 is logged and then dropped,
  // so the stored sizes always belong to the current question.
  if (mask == act) prefile.on_sizes(node);
  return 0;
}

int32_t CVmPeerSeedExchange::rcv_heads_info_req(const CVmNode&) {
  dump(VM::format("[peer]rcv_heads_info_req|peer=%1%|", m_host.describe()));
  if (log_enabled(kLogHeadsRequest)) log_write(kLogHeadsRequest, m_host.describe_short());
  std::vector<MP4HeadInfo> heads;
  bool ok = true;
  m_host.fetch_heads(heads, ok);
  // Success without records means there are none yet, so the remote gets no reply now. Further
  // requests leave the flag set and still lead to one deferred answer. A failure is not deferred;
  // it is answered at once.
  if (ok && heads.empty()) {
    m_heads_pending = true;
    return 0;
  }
  return send_heads_info_resp(heads, ok);
}

int32_t CVmPeerSeedExchange::send_heads_info_resp(const std::vector<MP4HeadInfo>& heads, bool ok) {
  CVmNode answer(kHeadsInfoResponse);
  if (ok) {
    answer.set_w(0, static_cast<uint32_t>(heads.size()));
    // Each record takes 16 bytes, so two records make a 32-byte payload.
    answer.set_payload(VM::pack_mp4_heads(heads));
  } else {
    // The marker tells a failure apart from a count of 0; rcv_heads_info_resp tests for exactly
    // this value.
    answer.set_w(0, kNoHeads);
  }
  // Read before the node is moved into the queue, since the log line below still needs it. The
  // signed cast there shows the marker as -1.
  const uint32_t index = answer.w(0);
  m_host.queue_node(std::move(answer));
  dump(VM::format("[peer]send heads info resp to peer|peer=%1%|rate=%2%|head_count=%3%|", m_host.describe(),
                  m_host.upload_rate(), ok ? heads.size() : 0));
  if (log_enabled(kLogHeadsResponse)) {
    log_write(kLogHeadsResponse, VM::format("%1%|%2%", m_host.describe_short(), static_cast<int32_t>(index)));
  }
  return 0;
}

int32_t CVmPeerSeedExchange::send_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  // When the remote does not take deferred answers the flag stays set, so a later call can still
  // send one.
  if (!m_host.serves_mp4_heads() || !m_heads_pending) return -1;
  m_heads_pending = false;
  send_heads_info_resp(heads, true);
  return 0;
}

int32_t CVmPeerSeedExchange::rcv_heads_info_resp(const CVmNode& node) {
  const uint32_t count = node.w(0);
  dump(VM::format("[peer]rcv_heads_info_resp|peer=%1%|head_count=%2%|", m_host.describe(),
                  static_cast<int32_t>(count)));
  // Only the marker decides between success and failure; the count is not compared with the number
  // of records decoded.
  const bool ok = count != kNoHeads;
  // Every whole 16-byte record of the payload; trailing bytes are ignored.
  const std::vector<uint8_t>& payload = node.payload();
  std::vector<MP4HeadInfo> heads = VM::parse_mp4_heads(payload.data(), payload.size(), UINT32_MAX);
  for (size_t i = 0; i < heads.size(); ++i) {
    const MP4HeadInfo& h = heads[i];
    dump(VM::format("[peer]rcv_heads_info_resp|per head info|peer=%1%|head_count=%2%|head_idx=%3%|ofs=%4%|len=%5%|"
                    "compress_len=%6%|",
                    m_host.describe(), static_cast<int32_t>(count), i, h.offset, h.length, h.compressed_length));
    if (log_enabled(kLogHeadRecord)) {
      log_write(kLogHeadRecord, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", m_host.describe_short(),
                                           static_cast<int32_t>(count), i, h.offset, h.length, h.compressed_length));
    }
  }
  // Records that came with the failure marker are logged above but not handed to the task.
  if (!ok) heads.clear();
  m_host.on_heads(heads, ok);
  return 0;
}

int32_t CVmPeerSeedExchange::rcv_push_meta(CVmNode& node) {
  const auto code = static_cast<int32_t>(node.w(0));
  const uint32_t size = node.w(1);
  // Stays -1 when the remote sent a nonzero code; the payload is then not stored, and the report
  // shows -1 as its last field.
  int32_t result = -1;
  if (code == 0) {
    const std::vector<uint8_t>& payload = node.payload();
    result = m_host.store_pushed_metafile(payload.data(), static_cast<int32_t>(payload.size()));
  }
  // This and the return of the request run for failed pushes too, so a refusal does not leave the
  // request outstanding.
  m_host.prefile().clear_prefile_flag(0);
  m_host.return_request(node);
  // Time since the metafile request went out: asked at 4000 and now 10000 gives 6000, reported as
  // msf.
  const int64_t cost = now_ms() - m_host.metafile_request_ms();
  dump(VM::format("rcv_push_meta|peer=%1%|code=%2%|size=%3%|nRet=%4%|costtime=%5%|", m_host.describe(), code, size,
                  result, cost));
  std::string record = VM::format("dt=ms_con&ih=%1%&msip=%2%&msct=%3%&rst=%4%&msf=%5%&tf=0&ridx=0&sws=0&tr=%6%"
                                  "&apc=%7%&tpc=%8%",
                                  m_host.task_hash().to_hex(), m_host.remote_ipv4(), m_host.remote_tcp_port(),
                                  kMetaServedResult, static_cast<uint32_t>(cost), code, static_cast<int32_t>(size),
                                  result);
  // A record is held to 255 characters; a longer one loses its tail, so the last fields go first.
  if (record.size() > 255) record.resize(255);
  m_host.report(record);
  return 0;
}

int32_t CVmPeerSeedExchange::rcv_push_subfile(const CVmNode& node) {
  const uint64_t offset = node.w64(0);
  // Each value is 64 bits wide and takes two words, which is why the size starts at word 2.
  const uint64_t size = node.w64(2);
  m_host.on_pushed_subfile(offset, size);
  dump(VM::format("rcv_push_subfile|peer=%1%|offset=%2%|size=%3%|", m_host.describe(), offset, size));
  return 0;
}

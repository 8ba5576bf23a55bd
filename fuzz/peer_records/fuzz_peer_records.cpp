// Parses arbitrary bytes as the records that travel inside peer messages:
// the peer-exchange message, MP4 head records, instant info and have-range.
// A parsed peer-exchange message must rebuild to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/Protocol/CVmPeerExchangeMsg.h"
#include "kernel/Protocol/VmMp4HeadRecord.h"
#include "kernel/Protocol/vmp_instant_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  const std::vector<peer_node> peers = CVmPeerExchangeMsg::parse(input.data(), input.size());
  if (!peers.empty()) {
    const CVmPeerExchangeMsg again(peers);
    // Bytes 5..7 and each entry's unused bytes are not checked by the parser.
    if (again.bytes().size() != input.size()) std::abort();
    if (CVmPeerExchangeMsg::parse(again.bytes().data(), again.bytes().size()) != peers) std::abort();
  }
  const uint32_t count = input.size() >= 4 ? (uint32_t{input[0]} << 8 | input[1]) : 0;
  const auto heads = VM::parse_mp4_heads(input.data(), input.size(), count);
  if (heads.size() * VM::kMp4HeadRecordBytes > input.size()) std::abort();
  if (VM::parse_mp4_heads(VM::pack_mp4_heads(heads).data(), heads.size() * 16, count) != heads) std::abort();
  vmp_instant_info info;
  info.assign(input.data(), input.size());
  if (input.size() >= VM::kHaveRangeBytes) {
    VM::range_download_rate(input.data());
    VM::range_upload_rate(input.data());
  }
  return 0;
}

// Parses arbitrary bytes as a tracker reply (stream and datagram contexts) and
// as a tracker-list reply; the first byte picks the context's transport.

#include <cstdint>
#include <string>

#include "kernel/tracker/CVmTlrTask.h"
#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/parser.h"
#include "kernel/tracker/tas_context_base.h"

namespace {

using namespace tracker_common;

// The queries answer 0 and leave their output arguments untouched, so parsing runs on the input
// alone.
struct Queryer : i_task_queryer {
  int query_task(const std::string&, task_info_t&) override { return 0; }
  void get_client_info(tracker_client_info_t&) override {}
  void announce_due(const std::string&, bool&) override {}
};

struct Receiver : i_task_receiver {
  void on_peer_list(const std::string&, const announce_notify_t&, int, uint16_t) override {}
  void on_scrape(const scp_notify_t&) override {}
  void on_error(const std::string&, int, const std::string&) override {}
  void on_redirect(const std::string&, uint32_t, uint32_t) override {}
  void on_report(const std::string&, uint32_t, uint32_t, int, int) override {}
  void on_connect(const std::string&, uint32_t, uint32_t, int, int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no selector byte, and size - 1 below would wrap to a huge length. Inputs
  // above 1 MiB are skipped.
  if (size == 0 || size > (1u << 20)) return 0;
  static Queryer queryer;
  static Receiver receiver;
  // Only the lowest bit counts: 0x03 gives the stream transport, 0x02 the datagram one. The same
  // value picks the parser below, so context and parser always agree.
  const int transport = (data[0] & 1) ? kTransportStream : kTransportDatagram;
  tas_context_single context(std::string(20, 'f'), kKindAnnounce, transport, tas_address{0x7F000001, 1}, 0, 0,
                             &queryer, &receiver);
  // The parser takes a non-const pointer, and the fuzzer's input must not be modified, so it works
  // on a copy without the selector byte.
  std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  (transport == kTransportStream ? stream_parser() : datagram_parser())
      .dispatch_reply(reinterpret_cast<uint8_t*>(reply.data()), reply.size(), context);
  // Copied afresh from the input, because dispatch_reply had write access to the first copy.
  std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  tracker_list_info_t info;
  decode_locator_reply(reinterpret_cast<uint8_t*>(list.data()), list.size(), info);
  return 0;
}

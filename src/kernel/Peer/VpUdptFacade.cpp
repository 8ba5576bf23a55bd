/*
 * Forwards the udpt_facade calls to the process's udpt_api object and keeps no state of its own,
 * so code written against the interface can be given another implementation. The api object is
 * looked up at each call, not when the facade is made. Handlers and units come in by value and are
 * moved on; a caller has given up its unit even when the returned value reports a failure.
 */
#include "kernel/Peer/VpUdptFacade.h"

#include <utility>

#include "kernel/udpt/udpt_api.h"

namespace {

class process_facade final : public udpt_facade {
public:
  uint32_t open() override { return udpt_api::instance().open(); }
  int set_handler(int32_t id, std::shared_ptr<CVmUdptHandler> handler) override {
    return udpt_api::instance().set_handler(id, std::move(handler));
  }
  int accept(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) override {
    return udpt_api::instance().accept(std::move(handler), std::move(unit));
  }
  int connect(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) override {
    return udpt_api::instance().connect(std::move(handler), std::move(unit));
  }
  int send(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) override {
    return udpt_api::instance().send(std::move(handler), std::move(unit));
  }
  int recv(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) override {
    return udpt_api::instance().recv(std::move(handler), std::move(unit));
  }
  int cancel(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) override {
    return udpt_api::instance().cancel(std::move(handler), std::move(unit));
  }
  void close(int32_t id) override { udpt_api::instance().close(id); }
  int32_t query_rcv_quantity(int32_t id, int32_t piece, int32_t offset) override {
    return udpt_api::instance().query_rcv_quantity(id, piece, offset);
  }
};

} // namespace

// The object is built on the first call, which C++ makes thread-safe for a local static. Callers
// share it by reference and must not delete it.
udpt_facade& process_udpt_facade() {
  static process_facade s_facade;
  return s_facade;
}

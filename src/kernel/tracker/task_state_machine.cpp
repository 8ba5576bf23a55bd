/*
 * Drives one request through wait, connect, request and response, one state step per call. Each
 * state returns an event; the machine looks up state and event in a table to find the next state,
 * then turns the event into a result for the server's maps. After a reply, redirect or failure it
 * goes back to wait, whose time-out sets the pace of the next attempt. The states act on the
 * context passed in, which owns the connector and buffers.
 */
#include "kernel/tracker/task_state_machine.h"

#include <cstdlib>

#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/packer.h"
#include "kernel/tracker/parser.h"
#include "kernel/tracker/tas_context_base.h"
#include "kernel/tracker/tracker_packets.h"

namespace tracker_common {
namespace {

constexpr int kFirstFailureWaitS = 10;
constexpr int kTaskStateMachineLongWaitS = 300;

// Whether the receive buffer holds a whole message; a message announcing more
// than kMaxReplyBytes (or less than its own header) can never become whole
// and is reported as malformed through `bad`.
bool message_complete(const std::string& buffer, size_t& length, bool& bad) {
  // A false result with bad unset means more bytes are needed; length is written only once a whole
  // header has arrived.
  bad = false;
  if (buffer.size() < kTrackerHeaderSize) return false;
  length = tracker_reply_length(reinterpret_cast<const uint8_t*>(buffer.data()));
  if (length < kTrackerHeaderSize || length > kMaxReplyBytes) {
    bad = true;
    return false;
  }
  return buffer.size() >= length;
}

} // namespace

std::unique_ptr<task_state_base> task_state_base::create(int id) {
  switch (id) {
  case kStateWait:
    return std::make_unique<task_state_wait>();
  case kStateConnect:
    return std::make_unique<task_state_connect>();
  case kStateRequest:
    return std::make_unique<task_state_request>();
  case kStateResponse:
    return std::make_unique<task_state_response>();
  case kStateResponseUdp:
    return std::make_unique<task_state_response_udp>();
  default:
    return nullptr;
  }
}

int task_state_wait::step(int64_t now, tas_context_base& context) {
  if (!timed_out(now)) return kEventStay;
  // Closes the previous connection and drops leftover bytes before the next connect, but keeps a
  // redirected address.
  context.reset(false);
  return kEventDone;
}

int task_state_connect::step(int64_t, tas_context_base& context) {
  connector_base* connector = context.connector();
  if (connector == nullptr) return kEventFailed;
  const tas_address to = context.current();
  if (connector->connect(to.ip, to.port) != 0) return kEventFailed;
  // Starts the clock that report_visit reads after a successful reply.
  context.mark_connect_start();
  return kEventDone;
}

int task_state_request::step(int64_t now, tas_context_base& context) {
  // Packs only into an empty buffer, so after a partial send the next step sends the rest instead
  // of building a second request.
  if (context.send_buffer().empty() &&
      tracker_packer().pack(context.kind(), context.hash(), context.queryer(), context.send_buffer(),
                            context.peer_list_count()) != 0) {
    // Drops half-built output, which a later step would otherwise take for a request still being
    // sent.
    context.send_buffer().clear();
    tracker_set_last_error(kErrBuild);
    return kEventFailed;
  }
  switch (context.send_pending()) {
  case kSendAll:
    return kEventDone;
  case kSendPartial:
    if (!timed_out(now)) return kEventStay;
    tracker_set_last_error(kErrRequestTimeout);
    return kEventFailed;
  default:
    return kEventFailed;
  }
}

int task_state_response::step(int64_t now, tas_context_base& context) {
  if (context.receive_all() != kRecvOk) return kEventFailed;
  size_t length = 0;
  bool bad = false;
  if (message_complete(context.receive_buffer(), length, bad)) {
    // Parsed from a copy: a parser may reset the context, which clears the buffer.
    std::string reply = context.receive_buffer();
    switch (stream_parser().dispatch_reply(reinterpret_cast<uint8_t*>(reply.data()), reply.size(),
                                           context)) {
    case kParseHandled:
      context.report_visit(false);
      return kEventReply;
    // A redirect reports no visit; only a handled reply does.
    case kParseRedirected:
      return kEventRedirected;
    default:
      tracker_set_last_error(kErrMalformed);
      return kEventFailed;
    }
  }
  if (bad) {
    tracker_set_last_error(kErrMalformed);
    return kEventFailed;
  }
  // Reached only while the message is incomplete, so a whole reply is still handled in a step that
  // comes after the time-out.
  if (!timed_out(now)) return kEventStay;
  tracker_set_last_error(kErrResponseTimeout);
  return kEventFailed;
}

// Unlike the stream state, this one does not finish on the first reply. It stays until the
// time-out to collect further messages, at most one per step, and only then reports the reply.
// With a message handled at second 1 of a window that has ended by second 10, the reply event
// comes at second 10.
int task_state_response_udp::step(int64_t now, tas_context_base& context) {
  if (context.receive_all() != kRecvOk) {
    m_got_reply = false;
    return kEventFailed;
  }
  size_t length = 0;
  bool bad = false;
  std::string& buffer = context.receive_buffer();
  if (message_complete(buffer, length, bad)) {
    // Cut out and erased before parsing, because a redirect clears the buffer; bytes after this
    // message stay for the next step.
    std::string message = buffer.substr(0, length);
    buffer.erase(0, length);
    m_got_reply = true;
    int event = kEventFailed;
    switch (datagram_parser().dispatch_reply(reinterpret_cast<uint8_t*>(message.data()),
                                             message.size(), context)) {
    case kParseHandled:
      context.report_visit(false);
      event = kEventStay;
      break;
    case kParseRedirected:
      event = kEventRedirected;
      break;
    default:
      tracker_set_last_error(kErrMalformed);
      break;
    }
    // The state object is reused for later attempts, so the flag must not outlive this window.
    if (event != kEventStay) m_got_reply = false;
    return event;
  }
  if (bad) {
    m_got_reply = false;
    tracker_set_last_error(kErrMalformed);
    return kEventFailed;
  }
  if (!timed_out(now)) return kEventStay;
  const bool got = m_got_reply;
  m_got_reply = false;
  if (got) return kEventReply;
  tracker_set_last_error(kErrResponseTimeout);
  return kEventFailed;
}

task_state_machine::task_state_machine() : task_state_base(kStateWait, 0) {
  for (int id = 0; id < 5; ++id) m_states[static_cast<size_t>(id)] = create(id);
  // Starting in connect rather than wait sends a new context's first request without delay.
  m_current = m_states[kStateConnect].get();
  // The key is the state id combined with the event. A pair that is not listed stops the machine
  // for good. The datagram response has no rows of its own, since step looks it up as the plain
  // response.
  m_table = {
      {kStateWait | kEventDone, kStateConnect},
      {kStateWait | kEventStay, kStateWait},
      {kStateConnect | kEventDone, kStateRequest},
      {kStateConnect | kEventFailed, kStateWait},
      {kStateRequest | kEventDone, kStateResponse},
      {kStateRequest | kEventFailed, kStateWait},
      {kStateRequest | kEventStay, kStateRequest},
      {kStateResponse | kEventFailed, kStateWait},
      {kStateResponse | kEventReply, kStateWait},
      {kStateResponse | kEventRedirected, kStateWait},
      {kStateResponse | kEventStay, kStateResponse},
  };
}

void task_state_machine::set_wait(int seconds) { m_states[kStateWait]->set_timeout(seconds); }

int task_state_machine::id() const { return m_current ? m_current->id() : -1; }

int64_t task_state_machine::remaining(int64_t now) const {
  return m_current ? m_current->remaining(now) : 0;
}

int task_state_machine::step(int64_t now, tas_context_base& context) {
  if (m_current == nullptr) return kStepStopped;
  const int transport = context.transport() == kTransportDatagram ? 1 : 0;
  // An announce in its wait asks the queryer on each step whether it is due, which can cut the
  // wait short; scrapes do not ask.
  if (context.kind() == kKindAnnounce && m_current->id() == kStateWait) {
    bool due = false;
    context.queryer().announce_due(context.hash(), due);
    if (due) set_wait(0);
  }
  const int event = m_current->step(now, context);
  const int id = m_current->id() == kStateResponseUdp ? kStateResponse : m_current->id();
  const auto found = m_table.find(id | event);
  if (found == m_table.end()) {
    // This is final: later steps return stopped at once, id gives -1 and remaining gives 0.
    m_current = nullptr;
    return kStepStopped;
  }
  // The flag picks the response state by offset: a datagram context goes to 3 + 1 = 4, a stream
  // context to 3.
  const int next = found->second == kStateResponse ? kStateResponse + transport : found->second;
  task_state_base* state = m_states[static_cast<size_t>(next)].get();
  // Entered only on a change, so staying in a state does not restart its time-out.
  if (next != m_current->id()) state->enter(now);
  m_current = state;

  switch (event) {
  case kEventFailed:
    // Runs after the switch to wait, so the delay it sets applies to the wait just entered.
    return on_failure(context, transport);
  case kEventReply:
    m_failures = 0;
    m_first_failure = false;
    m_alternate = false;
    return kStepReplyComplete;
  case kEventRedirected:
    // Only the failure count is cleared; the alternate and first-failure flags keep their values.
    m_failures = 0;
    return kStepContinue;
  default:
    return kStepContinue;
  }
}

int task_state_machine::on_failure(tas_context_base& context, int transport) {
  // Must come before the connector is replaced and the address reset, since the report names the
  // transport and address that failed.
  context.report_visit(true);
  // Reported once per context at most, as a reply also clears the flag. The maps use this result
  // to settle the race between twins.
  if (m_first_failure) {
    m_first_failure = false;
    m_failures = 1;
    context.replace_connector(kTransportDatagram);
    set_wait(kFirstFailureWaitS);
    return kStepFirstFailure;
  }
  int delay = 0;
  bool primary = false;
  // Failures go in pairs: the first sets the flag and retries with no delay, the second counts and
  // waits.
  if (m_alternate) {
    context.replace_connector(kTransportDatagram);
    ++m_failures;
    if (m_failures > 2) {
      delay = kTaskStateMachineLongWaitS;
      primary = true;
    } else {
      // One counted failure gives 2 + 8 = 10 seconds and two give 4 + 16 = 20, each plus 0 to 3
      // random seconds. From the third on the long wait applies and the primary address returns,
      // so the shift never exceeds 2.
      delay = (1 << m_failures) + 8 * m_failures + (std::rand() & 3);
    }
    m_alternate = false;
  } else {
    m_alternate = true;
    context.replace_connector(transport == kTransportStream ? kTransportDatagram : kTransportStream);
  }
  context.reset(primary);
  set_wait(delay);
  return kStepContinue;
}

} // namespace tracker_common

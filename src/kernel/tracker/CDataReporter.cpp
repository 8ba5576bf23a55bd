/*
 * Steps a record through connect and send, at most one of them per Run. The retry count and the
 * interval are checked before the session, so a record waiting for the session still uses up its
 * time. A failed connect or send parks the job in OPER_WAIT until the interval runs out and Retry
 * takes it back to connect.
 */
#include "kernel/tracker/CDataReporter.h"

#include "kernel/tracker/CReportPolicy.h"

namespace {
uint64_t g_pgid = 1; // reactor thread only
}

uint64_t CDataReporter::NextPgid() { return g_pgid; }
void CDataReporter::ResetPgid() { g_pgid = 1; }

CDataReporter::CDataReporter(std::string record, uint64_t interval_s, uint64_t retry_limit,
                             uint32_t vv, std::string mac)
    : m_text(std::move(record)), m_vv(vv), m_mac(std::move(mac)) {
  SetMaxRetryCount(retry_limit);
  // Holds for the first attempt only; Retry puts the back-off interval in its place.
  SetInterval(interval_s * 1000);
}

// The pgid is taken at the first send, not at construction, so a record the policy refuses uses up
// no number and a resend keeps the one it has.
void CDataReporter::AppendSuffix() {
  const uint32_t vv = static_cast<uint32_t>(m_vv);
  m_text += "&sid=" + std::to_string(report_session().sid) + "&pgid=" + std::to_string(g_pgid) +
            "&mac=" + m_mac + "&vv=" + std::to_string((vv >> 24) & 0xFF) + "." +
            std::to_string((vv >> 16) & 0xFF) + "." + std::to_string((vv >> 8) & 0xFF) + "." +
            std::to_string(vv & 0xFF);
  ++g_pgid;
  m_suffixed = true;
}

int CDataReporter::Run() {
  if (RetryExhausted()) return 1;
  if (IntervalElapsed()) {
    Retry();
    return 0;
  }
  const report_session_t& session = report_session();
  if (!session.ready) return 0;
  // The policy is asked once, at the first step with a ready session; -1 means not asked yet.
  if (m_allowed == -1) m_allowed = CReportPolicy::Instance().IsAllowed(m_text) ? 1 : 0;
  if (m_allowed == 0) return 1;
  switch (CurrentOper()) {
  case OPERATION::OPER_CONNECT:
    SetNextOper(Connect(session.address, session.port) == 0 ? OPERATION::OPER_SEND
                                                            : OPERATION::OPER_WAIT);
    return 0;
  case OPERATION::OPER_SEND: {
    if (!m_suffixed) AppendSuffix();
    const int sent = Send(m_text.data(), m_text.size());
    if (sent == static_cast<int>(m_text.size())) return 1;
    if (sent == -1) SetNextOper(OPERATION::OPER_WAIT);
    return 0;
  }
  case OPERATION::OPER_RECV:
    return 1;
  case OPERATION::OPER_WAIT:
    return 0;
  }
  return 1;
}

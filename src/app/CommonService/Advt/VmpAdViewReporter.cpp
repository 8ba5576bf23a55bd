/*
 * Steps through the seconds one by one from the last reported point and sends the monitors whose
 * point equals each, so a jump in time skips none.
 */
#include "app/CommonService/Advt/VmpAdViewReporter.h"

#include "app/CommonService/Advt/VmpAdReportCenter.h"

void VmpAdViewReporter::reportPoint(std::int64_t point, double time) const {
  if (!m_viewMonitors) return;
  for (const auto& monitor : *m_viewMonitors) {
    if (!monitor || !monitor->url || !monitor->point.is_number()) continue;
    if (monitor->point.to_int() == point) VmpAdReportCenter::viewReport(monitor->provider, monitor->url, time);
  }
}

void VmpAdViewReporter::reportWithTime(std::int64_t time) {
  while (m_lastReportPoint < time) {
    // Advances even when no monitors are set, so monitors stored later miss the seconds already
    // passed.
    ++m_lastReportPoint;
    reportPoint(m_lastReportPoint, static_cast<double>(m_lastReportPoint));
  }
}

void VmpAdViewReporter::reportEnd(double time) {
  reportWithTime(static_cast<std::int64_t>(time));
  if (m_endReported) return;
  m_endReported = true;
  reportPoint(-1, time);
}

void VmpAdViewReporter::reset() {
  m_endReported = false;
  m_lastReportPoint = -1;
  m_viewMonitors.reset();
}

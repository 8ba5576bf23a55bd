#pragma once
// The view reports of one showing of an ad: every whole second's monitors
// at most once and in ascending order, the end monitors (point -1) once.
// reset() starts a new showing. Main thread.

#include "app/CommonService/Advt/VmpAdMonitor.h"

#include <cstdint>

class VmpAdViewReporter {
public:
  // Reports every second after lastReportPoint() up to `time`, ascending.
  void reportWithTime(std::int64_t time);
  // reportWithTime(trunc(time)), then the end monitors once, with `time`.
  void reportEnd(double time);
  void reset();

  const VMEntityList<VmpAdViewMonitor>& viewMonitors() const { return m_viewMonitors; }
  void setViewMonitors(VMEntityList<VmpAdViewMonitor> monitors) { m_viewMonitors = std::move(monitors); }
  std::int64_t lastReportPoint() const { return m_lastReportPoint; }
  bool endReported() const { return m_endReported; }

private:
  void reportPoint(std::int64_t point, double time) const;

  std::int64_t m_lastReportPoint = -1;
  bool m_endReported = false;
  VMEntityList<VmpAdViewMonitor> m_viewMonitors;
};

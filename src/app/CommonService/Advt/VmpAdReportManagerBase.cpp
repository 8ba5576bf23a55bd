/*
 * Turns the events of a showing into calls on a view and a click reporter, and lets none through
 * until a non-null ad is stored. The per-second manager counts seconds itself while the reporter
 * keeps its own count; reset() returns both to -1. Repeated seconds are therefore not sent again,
 * but every click is.
 */
#include "app/CommonService/Advt/VmpAdReportManagerBase.h"

#include <algorithm>

namespace {
constexpr double kShortestShowing = 0.05; // seconds; shorter showings report nothing
}

void VmpAdReportManagerBase::reset() {
  m_baseAdInfo.reset();
  m_isValid = false;
  m_adViewReport.reset();
  m_adClickReport.reset();
}

void VmpAdReportManagerBase::p_setAdBaseInfo(std::shared_ptr<VmpAdInfoBase> ad) {
  if (!ad) return;
  m_baseAdInfo = std::move(ad);
  m_isValid = true;
  const auto& monitor = m_baseAdInfo->monitor;
  m_adViewReport.setViewMonitors(monitor ? monitor->viewMonitors : std::nullopt);
  m_adClickReport.setClickMonitors(monitor ? monitor->clickMonitors : std::nullopt);
}

void VmpCommonReportManager::viewReport() {
  if (m_isValid) m_adViewReport.reportWithTime(0);
}

void VmpCommonReportManager::clickReport() {
  if (m_isValid) m_adClickReport.clickReport();
}

void VmpCommonReportManager2::reset() {
  VmpAdReportManagerBase::reset();
  m_lastRepotPoint = -1;
}

void VmpCommonReportManager2::startReport() {
  if (!m_isValid || m_lastRepotPoint != -1) return;
  m_lastRepotPoint = 0;
  m_adViewReport.reportWithTime(0);
}

void VmpCommonReportManager2::posReport(std::int64_t position) {
  if (!m_isValid) return;
  while (m_lastRepotPoint < position) {
    ++m_lastRepotPoint;
    m_adViewReport.reportWithTime(m_lastRepotPoint);
  }
}

void VmpCommonReportManager2::endReport(double duration) {
  if (duration < kShortestShowing || !m_isValid) return;
  // Catches up on whole seconds first: from -1, a duration of 5.2 reports 0 to 5, while after
  // second 3 a duration of 3.6 adds none.
  while (static_cast<double>(m_lastRepotPoint + 1) <= duration) {
    ++m_lastRepotPoint;
    m_adViewReport.reportWithTime(m_lastRepotPoint);
  }
  // Keeps the end time from falling behind the last second reported: 7 with a duration of 6.5
  // gives 7.
  m_adViewReport.reportEnd(std::max(static_cast<double>(m_lastRepotPoint), duration));
}

void VmpCommonReportManager2::clickReport() {
  if (m_isValid) m_adClickReport.clickReport();
}


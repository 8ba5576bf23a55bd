/*
 * Sends one click report per monitor that has a URL; an absent list sends nothing.
 */
#include "app/CommonService/Advt/VmpAdClickReporter.h"

#include "app/CommonService/Advt/VmpAdReportCenter.h"

void VmpAdClickReporter::clickReport() const {
  if (!m_clickMonitors) return;
  for (const auto& monitor : *m_clickMonitors) {
    if (monitor && monitor->url) VmpAdReportCenter::clickReport(monitor->provider, monitor->url);
  }
}

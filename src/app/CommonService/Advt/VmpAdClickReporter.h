#pragma once
// The click reports of one ad: every click monitor that has a URL, in list
// order, on every click (never de-duplicated). Main thread.

#include "app/CommonService/Advt/VmpAdMonitor.h"

class VmpAdClickReporter {
public:
  void clickReport() const;
  void reset() { m_clickMonitors.reset(); }
  const VMEntityList<VmpAdClickMonitor>& clickMonitors() const { return m_clickMonitors; }
  void setClickMonitors(VMEntityList<VmpAdClickMonitor> monitors) { m_clickMonitors = std::move(monitors); }

private:
  VMEntityList<VmpAdClickMonitor> m_clickMonitors;
};

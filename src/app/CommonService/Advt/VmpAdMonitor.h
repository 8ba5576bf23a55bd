#pragma once
// The monitoring URLs of one ad: view monitors tied to a whole second of a
// showing (point -1: its end) and click monitors. Filled from the entry's
// "monitor" object; a "view" or "click" value that is not a list of objects
// leaves the list none, so nothing is reported for it. Plain records.

#include "app/Utility/VMEntityBase.h"

class VmpAdViewMonitor : public VMEntityBase {
public:
  VM_ENTITY(VmpAdViewMonitor)
  VMNumber point;                    // whole second; -1 the end of the showing
  std::optional<std::string> url;
  std::optional<std::string> provider; // "miaozhen", "admaster", "velmorin", "general"
};

class VmpAdClickMonitor : public VMEntityBase {
public:
  VM_ENTITY(VmpAdClickMonitor)
  std::optional<std::string> url;
  std::optional<std::string> provider;
};

class VmpAdMonitor : public VMEntityBase {
public:
  VM_ENTITY(VmpAdMonitor)
  VMEntityList<VmpAdViewMonitor> viewMonitors;   // JSON "view"
  VMEntityList<VmpAdClickMonitor> clickMonitors; // JSON "click"
};

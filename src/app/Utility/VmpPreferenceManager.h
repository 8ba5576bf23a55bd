#pragma once
// The application's preference list, Documents + "iPadVelmorin.plist",
// copied from the bundle's "iPadVelmorin.plist" when missing (or started as
// an empty list holding the reminder's path when the bundle has none). Its
// dictionary under "Root" / "Preference" / "MarkReminder" / "VersionNormal"
// is the rating reminder's record; synchronize() writes the whole list back
// atomically with that record in place. Main thread.

#include "app/Utility/VmpMarkVelmorinReminderConfig.h"

#include <string>

class VmpPreferenceManager : public VmpMarkVelmorinReminderConfig {
public:
  VmpPreferenceManager();
  void synchronize() override;
  const std::string& path() const { return m_path; }

private:
  const std::string m_path;
  pf::Value m_list; // the whole list, or nil when none was loaded
};

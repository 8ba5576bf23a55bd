// The log channel's call interface: thin forwards to CVmLogManager.
#include "plugin/Dump/VmLog.h"

#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/VmConfig.h"

namespace {
} // namespace

bool log_enabled(int id) { return CVmLogManager::instance().enabled(id); }

void log_write(int id, const std::string& text) { CVmLogManager::instance().write(id, text); }

int log_start() { return CVmLogManager::instance().start(); }

int log_start_if_switched_on() {
  // The item is read on each call rather than remembered, so a call after it turns non-zero can
  // still open the channel. log_start() skips this test and opens whatever the item says.
  if (config_get_int(config_item::kUploadDump) == 0) return -1;
  return log_start();
}

void log_set_level(int level) { CVmLogManager::instance().set_level(level); }

int log_priority(int id) { return CVmLogManager::priority(id); }

/*
 * Loads the property list into m_list and hands one nested dictionary to the base class as the
 * working record. Edits touch only the base's record, so m_list lags behind until synchronize()
 * puts the record back at its place and writes the file.
 */
#include "app/Utility/VmpPreferenceManager.h"

#include "app/Utility/VMUtility_File.h"
#include "platform/Bundle.h"
#include "platform/FileManager.h"
#include "platform/PropertyList.h"

namespace {

// Loading and saving both walk these keys in this order; empty_list() must nest the same ones.
constexpr const char* kPath[] = {"Root", "Preference", "MarkReminder", "VersionNormal"};

pf::Value empty_list() {
  return pf::Dictionary{
      {"Root", pf::Dictionary{{"Preference", pf::Dictionary{{"MarkReminder", pf::Dictionary{{"VersionNormal", pf::Dictionary{}}}}}}}}};
}

} // namespace

VmpPreferenceManager::VmpPreferenceManager() : m_path(VMUtility_File::iPadVelmorinPlistPath()) {
  if (!VMUtility_File::fileExistsAtPath(m_path)) {
    if (auto shipped = pf::Bundle::main().path_for_resource("iPadVelmorin", "plist")) {
      pf::FileManager::default_manager().copy_item(*shipped, m_path);
    } else {
      pf::PropertyList::write_file(m_path, empty_list());
    }
  }
  const auto list = pf::PropertyList::read_file(m_path);
  // m_list stays nil here, so synchronize() will not overwrite a file that could not be read.
  if (!list || !list->if_dictionary()) return;
  m_list = *list;
  const pf::Value* node = &m_list;
  for (const char* key : kPath) node = &(*node)[key];
  setMarkReminderCfg(*node);
}

void VmpPreferenceManager::synchronize() {
  if (!m_list.if_dictionary()) return;
  const pf::Value cfg = markReminderCfg();
  if (cfg.if_dictionary()) {
    pf::Value* node = &m_list;
    for (const char* key : kPath) {
      auto* dict = node->if_dictionary();
      // A step that is no dictionary ends the save before the file is written.
      if (!dict) return;
      node = &(*dict)[key];
    }
    *node = cfg;
  }
  pf::PropertyList::write_file(m_path, m_list);
}

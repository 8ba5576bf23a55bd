/*
 * Finds pictures by name across the tables that the family functions fill. One static object holds
 * the tables, and its mutex is held during a lookup because asking for a picture may draw and
 * store it. A new family has to be added to the constructor's list to be found.
 */
#include "app/UI/Pictures/VmpPictureCatalogue.h"

#include "app/UI/Pictures/VmpPictureFamilies.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace pui = platform::ui;

namespace {

struct Catalogue {
  std::mutex mutex;
  std::vector<VmpPictureTable> families;
  Catalogue() {
    for (auto family : {VmpHomePictureFamily, VmpScreenPictureFamily, VmpMediaPagePictureFamily,
                        VmpUserCenterPictureFamily, VmpTilePictureFamily, VmpPlayerPictureFamily,
                        VmpAdPictureFamily, VmpEpisodePanelPictureFamily})
      families.emplace_back(family());
  }
  // Call with the mutex held. Families are tried in the constructor's order and the first match
  // wins, so a name in two families shows the earlier one.
  VmpPictureTable* find(const std::string& name) {
    for (auto& table : families)
      if (table.contains(name)) return &table;
    return nullptr;
  }
};

Catalogue& catalogue() {
  // Built on the first call; C++ guarantees that only one thread runs this initialisation.
  static Catalogue s_catalogue;
  return s_catalogue;
}

} // namespace

std::shared_ptr<const pui::Image> VmpPictureCatalogue::named(const std::string& name) {
  return drawnAt(name, 0, 0);
}

std::shared_ptr<const pui::Image> VmpPictureCatalogue::drawnAt(const std::string& name, int width,
                                                               int height) {
  auto& c = catalogue();
  std::lock_guard lock(c.mutex);
  auto* table = c.find(name);
  return table ? table->drawnAt(name, width, height) : nullptr;
}

bool VmpPictureCatalogue::contains(const std::string& name) {
  auto& c = catalogue();
  std::lock_guard lock(c.mutex);
  return c.find(name) != nullptr;
}

std::vector<std::string> VmpPictureCatalogue::names() {
  auto& c = catalogue();
  std::lock_guard lock(c.mutex);
  std::set<std::string> all;
  for (const auto& table : c.families)
    for (auto& name : table.names())
      all.insert(std::move(name));
  return {all.begin(), all.end()};
}

std::vector<std::string> VmpPictureCatalogue::drawnTwice() {
  auto& c = catalogue();
  std::lock_guard lock(c.mutex);
  // Being a set, twice reports a name once even if three families draw it.
  std::set<std::string> seen, twice;
  for (const auto& table : c.families)
    for (auto& name : table.names())
      if (!seen.insert(name).second) twice.insert(name);
  return {twice.begin(), twice.end()};
}

#pragma once
// What the collection screen and the episode screen share: a title bar with
// the edit button ("删除"/"完成") and the button that pauses or resumes
// every download it shows, a table of tiles three to a row, the empty cover,
// edit mode, refreshing the one tile whose entry changed, deleting an entry
// behind the busy prompt, and following one of the task store's refresh
// notifications for as long as the screen lives. The subclasses say what
// the tiles show and what the buttons do. Main thread; std::make_shared.

#include "app/UI/Download/VmpDownloadScreenParts.h"
#include "platform/Notification.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VmpDownloadTilesViewController : public platform::ui::ViewController,
                                       public platform::ui::TableViewDataSource,
                                       public platform::ui::TableViewDelegate {
public:
  ~VmpDownloadTilesViewController() override;

  bool isEditState() const { return m_isEditState; }
  // The buttons and the cover as the list and the downloads stand now.
  void resetView();
  // Edit mode on or off.
  void deleteButtonDown();
  // The title bar's pause/resume-all button.
  virtual void downloadButtonDown() = 0;

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  const std::shared_ptr<platform::ui::Button>& deleteButton() const { return m_deleteButton; }
  const std::shared_ptr<platform::ui::Button>& downloadButton() const { return m_downloadButton; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_tableView; }

protected:
  // How one screen names and colours its parts.
  struct Look {
    std::string tableName;      // the table's name for scripts
    std::string editButtonName; // the edit button's
    std::string allButtonName;  // the pause/resume-all button's
    platform::ui::Color buttonColor;
    // Whether an empty list also hides the pause/resume-all button.
    bool emptyHidesAllButton = false;
  };

  explicit VmpDownloadTilesViewController(Look look) : m_look(std::move(look)) {}

  // Lays the screen out: its frame, the title bar with `title` (the
  // subclass's decorateTitleBar adds its own views before the two
  // buttons) and the table, which asks this screen for its rows.
  void buildScreen(const std::string& title);
  virtual void decorateTitleBar(platform::ui::View& bar) { (void)bar; }

  // Runs `handler` on each store notification `name` while the screen lives
  // (registered once).
  void observeStore(const std::string& name, std::function<void(const platform::foundation::Notification&)> handler);

  // The row holding the tile of the entry at `index` shows its entries again.
  void refreshTileAt(std::size_t index);

  // Shows the busy prompt and, half a second later when the screen still
  // lives, lets `remove` take an entry out, then shows the list again.
  template <class Screen> void deleteAfterPrompt(std::function<void(Screen&)> remove) {
    std::weak_ptr<Screen> weak = self<Screen>();
    vmdl::deleteAfterPrompt([weak, remove = std::move(remove)] {
      auto me = weak.lock();
      if (!me) return;
      remove(*me);
      me->m_tableView->reload_data();
      me->resetView();
    });
  }

  // What the subclass shows: how many tiles, a new row cell, a row's cell
  // filled from its entries.
  virtual std::size_t tileCount() const = 0;
  virtual std::shared_ptr<platform::ui::TableViewCell> makeCell() = 0;
  virtual void refreshCell(platform::ui::TableViewCell& cell, std::size_t row) = 0;
  // Whether every download the screen stands for has finished, and whether
  // one of them is paused (the all button then resumes).
  virtual bool allDownloadsFinished() const = 0;
  virtual bool hasPausedDownload() const = 0;

  std::shared_ptr<platform::ui::TableView> m_tableView;
  std::shared_ptr<platform::ui::Button> m_deleteButton, m_downloadButton;
  bool m_isEditState = false;

private:
  Look m_look;
  bool m_observing = false;
};

namespace vmdl {

// The entries of row `row` (three to a row); empty past the end.
template <class T> std::vector<T> rowOf(const std::vector<T>& list, std::size_t row) {
  const std::size_t first = row * 3;
  if (first >= list.size()) return {};
  const std::size_t last = first + 3 < list.size() ? first + 3 : list.size();
  return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(first),
                        list.begin() + static_cast<std::ptrdiff_t>(last));
}

} // namespace vmdl

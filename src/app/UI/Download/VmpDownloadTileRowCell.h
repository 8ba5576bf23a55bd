#pragma once
// A row of a download screen: three tiles of type Item side by side and a
// line under them. The collection and episode rows are this row of their
// own tile. Item needs make(origin), a `delegate` member (a weak pointer to
// Delegate) and refresh(entry, isEditState). Main thread.

#include "app/UI/Download/VmpDownloadTile.h"
#include "platform/ui/TableViewCell.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace vmdl {
// Both screens' rows are reused under this identifier.
inline constexpr const char* kTileRowIdentifier = "VmpDownloadTableCell";
inline constexpr std::size_t kTilesPerRow = 3;
} // namespace vmdl

template <class Item> class VmpDownloadTileRowCell : public platform::ui::TableViewCell {
public:
  static constexpr const char* kIdentifier = vmdl::kTileRowIdentifier;

  VmpDownloadTileRowCell()
      : platform::ui::TableViewCell(platform::ui::TableViewCellStyle::kDefault, kIdentifier) {
    set_selection_style(platform::ui::TableViewCellSelectionStyle::kNone);
  }

  // Shows tile i with entry i when there is one and hides the others.
  template <class Entry> void refresh(const std::vector<std::shared_ptr<Entry>>& row, bool isEditState) {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      const bool shown = i < row.size();
      m_items[i]->set_hidden(!shown);
      if (shown) m_items[i]->refresh(row[i], isEditState);
    }
  }
  const std::shared_ptr<Item>& item(std::size_t i) const { return m_items[i]; }

protected:
  // Makes the three tiles, each telling `delegate`, and the line under them.
  template <class Delegate> void addTiles(const std::weak_ptr<Delegate>& delegate) {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      m_items[i] = Item::make({vmdl::kTileLeft + vmdl::kTileStep * static_cast<double>(i), vmdl::kTileTop});
      m_items[i]->delegate = delegate;
      content_view()->add_subview(m_items[i]);
    }
    auto line = std::make_shared<platform::ui::View>(platform::ui::Rect{23, vmdl::kRowHeight, 725, 1});
    line->set_background_color(platform::ui::Color::white(221 / 255.0));
    content_view()->add_subview(line);
  }

private:
  std::array<std::shared_ptr<Item>, vmdl::kTilesPerRow> m_items;
};

namespace vmdl {

// Wires what both tiles do alike: the delete badge tells the tile's
// delegate (itemDelete), the download button runs the tile's own
// downloadStateChange. Each holds the tile weakly.
template <class Item> void wireTile(const std::shared_ptr<Item>& item) {
  std::weak_ptr<Item> weak = item;
  item->onDelete = [weak] {
    auto me = weak.lock();
    if (!me) return;
    if (auto d = me->delegate.lock()) d->itemDelete(*me);
  };
  item->onDownloadButton = [weak] {
    if (auto me = weak.lock()) me->downloadStateChange();
  };
}

} // namespace vmdl

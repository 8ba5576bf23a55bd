/*
 * Fills a table row of three poster tiles and passes taps on them outwards. The row hands each
 * record to the item in the same position, and the item turns it into the tile's picture, name and
 * marks. A tap goes the other way, from tile to item to row to the row's delegate. Both delegate
 * links are weak, so no child keeps its owner alive.
 */
#include "app/UI/PersonCenter/VmpGuessULikeTableCell.h"

namespace pui = platform::ui;

namespace {
std::string text(const std::optional<std::string>& s) { return s.value_or(""); }
} // namespace

// ---- item

VmpGuessULikeTableCellItem::VmpGuessULikeTableCellItem(pui::Point origin)
    : pui::View(pui::Rect{origin.x, origin.y, VMPosterTile::kWidth, 180}) {}

// The tap handler needs a weak pointer to the item, which exists only once a shared_ptr owns it,
// so this wiring cannot be done in the constructor.
std::shared_ptr<VmpGuessULikeTableCellItem> VmpGuessULikeTableCellItem::make(pui::Point origin) {
  auto item = std::make_shared<VmpGuessULikeTableCellItem>(origin);
  item->m_tile = VMPosterTile::make(pui::Point{0, 0}, 180);
  std::weak_ptr<VmpGuessULikeTableCellItem> weak = item;
  item->m_tile->onTap = [weak] {
    if (auto me = weak.lock()) me->imageButtonTouched();
  };
  item->add_subview(item->m_tile);
  return item;
}

void VmpGuessULikeTableCellItem::refreshData(const Record& record) {
  m_contentEntity = record;
  if (!record) return;
  const std::string still = text(record->still);
  // The still is preferred; the poster stands in when the still is missing or empty.
  m_tile->setPicture(still.empty() ? text(record->poster) : still);
  m_tile->setName(text(record->name), text(record->itemTemplate) == "mplay");
  m_tile->setNewMark(false);
  m_tile->setEditing(false);
  makeViewsSeeOrNot(record);
}

// Every mark is set on each call, with an empty text or false where the template does not use it.
// A tile that showed a "vplay" duration therefore loses it when it is refilled with an "mplay"
// record.
void VmpGuessULikeTableCellItem::makeViewsSeeOrNot(const Record& record) {
  const std::string t = record ? text(record->itemTemplate) : std::string();
  m_tile->setTagline(t == "mplay" ? text(record->aword) : "");
  m_tile->setUpdateNote(t == "mplay" ? text(record->update) : "");
  m_tile->setDurationBadge(t == "vplay" ? text(record->duration) : "");
  m_tile->setAlbumBadge(t == "mtopic" || t == "vtopic");
}

void VmpGuessULikeTableCellItem::imageButtonTouched() {
  if (auto d = guessULikeItemDelegate.lock()) d->imageButtonAction(*this);
}

// ---- row

VmpGuessULikeTableCell::VmpGuessULikeTableCell()
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
}

std::shared_ptr<VmpGuessULikeTableCell> VmpGuessULikeTableCell::make() {
  auto cell = std::make_shared<VmpGuessULikeTableCell>();
  const std::weak_ptr<VmpGuessULikeItemProtocol> me =
      std::static_pointer_cast<VmpGuessULikeItemProtocol>(cell);
  // The columns are 249 points apart.
  const double xs[] = {22, 271, 520};
  // Pointers to the three members, so that the loop can assign them and not just read them.
  std::shared_ptr<VmpGuessULikeTableCellItem>* items[] = {&cell->firstItem, &cell->secondItem,
                                                          &cell->thirdItem};
  for (std::size_t k = 0; k < 3; ++k) {
    *items[k] = VmpGuessULikeTableCellItem::make(pui::Point{xs[k], 0});
    (*items[k])->guessULikeItemDelegate = me;
    cell->content_view()->add_subview(*items[k]);
  }
  cell->cellBaseLine = std::make_shared<pui::View>(pui::Rect{22, 201, 725, 1});
  cell->cellBaseLine->set_background_color(pui::Color::white(0.9));
  cell->content_view()->add_subview(cell->cellBaseLine);
  return cell;
}

// With two records the third item is hidden; records past the third are ignored. An empty list
// leaves the row as it was.
void VmpGuessULikeTableCell::refreshData(
    const std::vector<VmpGuessULikeTableCellItem::Record>& records) {
  if (records.empty()) return;
  const std::shared_ptr<VmpGuessULikeTableCellItem> items[] = {firstItem, secondItem, thirdItem};
  for (std::size_t k = 0; k < 3; ++k) {
    items[k]->set_hidden(k >= records.size());
    if (k < records.size()) items[k]->refreshData(records[k]);
  }
}

void VmpGuessULikeTableCell::imageButtonAction(VmpGuessULikeTableCellItem& item) {
  if (auto d = guessULikeCellDelegate.lock()) d->guessULikeItemTouched(item);
}

#pragma once
// Guess-you-like's rows: three items a row, each one recommendation drawn
// as a poster tile with the badges of its template. A tap on an item goes
// to its row (VmpGuessULikeItemProtocol), and from the row to the page
// (VmpGuessULikeCellProtocol); both are held weakly and skipped once gone.
// Main thread; make them with make().

#include "app/CommonService/VmpPersonalEntity.h"
#include "app/UI/PersonCenter/VMPosterTile.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <vector>

class VmpGuessULikeTableCellItem;

class VmpGuessULikeItemProtocol {
public:
  virtual ~VmpGuessULikeItemProtocol() = default;
  virtual void imageButtonAction(VmpGuessULikeTableCellItem& item) = 0;
};

class VmpGuessULikeCellProtocol {
public:
  virtual ~VmpGuessULikeCellProtocol() = default;
  virtual void guessULikeItemTouched(VmpGuessULikeTableCellItem& item) = 0;
};

// One 227 x 180 item: the shared poster tile filled from a record.
class VmpGuessULikeTableCellItem : public platform::ui::View {
public:
  using Record = std::shared_ptr<VmpPersonalContentEntity>;
  static std::shared_ptr<VmpGuessULikeTableCellItem> make(platform::ui::Point origin);
  explicit VmpGuessULikeTableCellItem(platform::ui::Point origin);
  std::string class_name() const override { return "VmpGuessULikeTableCellItem"; }

  // Picture (the still, else the poster), name, tagline, update note and
  // duration, then the badges of the record's template.
  void refreshData(const Record& record);
  // Hides the tagline, album badge, duration and update note, then shows
  // those the record's template has: "mplay" its tagline and update note
  // when present, "vplay" its duration, "mtopic" and "vtopic" the album badge.
  void makeViewsSeeOrNot(const Record& record);
  void imageButtonTouched();

  const Record& contentEntity() const { return m_contentEntity; }
  const std::shared_ptr<VMPosterTile>& tile() const { return m_tile; }
  std::weak_ptr<VmpGuessULikeItemProtocol> guessULikeItemDelegate;

private:
  std::shared_ptr<VMPosterTile> m_tile;
  Record m_contentEntity;
};

class VmpGuessULikeTableCell : public platform::ui::TableViewCell,
                               public VmpGuessULikeItemProtocol {
public:
  static constexpr const char* kReuseIdentifier = "GuessULikeCellIdentifier";
  static std::shared_ptr<VmpGuessULikeTableCell> make();
  VmpGuessULikeTableCell();
  std::string class_name() const override { return "VmpGuessULikeTableCell"; }

  // Item k shows records[k]; items past the list hide. Nothing for an empty list.
  void refreshData(const std::vector<VmpGuessULikeTableCellItem::Record>& records);
  void imageButtonAction(VmpGuessULikeTableCellItem& item) override;

  std::shared_ptr<VmpGuessULikeTableCellItem> firstItem, secondItem, thirdItem;
  std::shared_ptr<platform::ui::View> cellBaseLine;
  std::weak_ptr<VmpGuessULikeCellProtocol> guessULikeCellDelegate;
};

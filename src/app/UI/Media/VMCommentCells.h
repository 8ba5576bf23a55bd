#pragma once
// The rows of the comments tab: one comment (user name, date, text of any
// length, separator) in a cell whose width is always 313, and the table's
// data source over the list of comments shown. Main thread; std::make_shared.

#include "app/CommonService/VmpEntityComments.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <optional>
#include <vector>

class VMCellComment : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifier";
  static constexpr double kWidth = 313;
  static constexpr double kTextWidth = 273;

  VMCellComment();
  void build();
  std::string class_name() const override { return "VMCellComment"; }

  // Lays the cell out for `comment`; a missing or empty user name becomes
  // one space, in the entity itself.
  void setCommentItem(const std::shared_ptr<VmpCommentEntity>& comment);
  // Row height of `comment`: imgLineY of its text's height, + 2.
  static double getSize(const VmpCommentEntity& comment);
  // Where the separator goes under a text `h` high.
  static double imgLineY(double h) { return h + 46 >= 50 ? h + 46 - 1 : 50; }
  // Height of a comment text at width 273, character wrapping, HelveticaNeue 16.
  static double textHeight(const std::string& text);

  std::shared_ptr<platform::ui::Label> nameLabel, dateLabel, commentLabel;
  std::shared_ptr<platform::ui::View> lineView;
};

class VMDataSourceComment : public platform::ui::TableViewDataSource {
public:
  int number_of_rows(platform::ui::TableView&, int) override {
    return dataSource ? static_cast<int>(dataSource->size()) : 0;
  }
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView& table,
                                                            const platform::ui::IndexPath& ip) override;

  // Nil until the first successful reply.
  std::optional<std::vector<std::shared_ptr<VmpCommentEntity>>> dataSource;
};

#pragma once
// A row of a table view. Its content view fills it; the text labels and
// image view are made on first use. The table recycles cells by reuse
// identifier and calls prepare_for_reuse() before handing one out again.
// Selected cells (with a selection style) draw a grey background; the
// table tells each cell whether to draw its separator. Main thread.
//
// In editing mode a row whose editing style is delete shows the device's
// delete control at its left edge (its content moves right to make room);
// touching it shows the confirmation button at the right edge, and
// touching that asks the table to commit the deletion.

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

enum class TableViewCellStyle { kDefault, kValue1, kSubtitle };
enum class TableViewCellSelectionStyle { kNone, kBlue, kGray, kDefault };
enum class TableViewCellEditingStyle { kNone, kDelete, kInsert };

class TableViewCell : public View {
public:
  static constexpr double kSeparatorInset = 15;
  // The strip the delete control takes at the left of an editing row, and
  // the width of the confirmation button.
  static constexpr double kEditingControlWidth = 38;
  static constexpr double kDeleteConfirmationWidth = 82;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::kDefault,
                         std::string reuse_identifier = {});
  std::string class_name() const override { return "TableViewCell"; }

  const std::string& reuse_identifier() const { return m_reuse_identifier; }
  void set_reuse_identifier(std::string id) { m_reuse_identifier = std::move(id); }
  TableViewCellStyle style() const { return m_style; }

  // Subviews go here (it is the first subview, filling the cell).
  std::shared_ptr<View> content_view();
  std::shared_ptr<Label> text_label();
  std::shared_ptr<Label> detail_text_label();
  std::shared_ptr<ImageView> image_view();
  // A view behind the content view, filling the cell; none by default.
  const std::shared_ptr<View>& background_view() const { return m_background_view; }
  void set_background_view(std::shared_ptr<View> view);

  bool selected() const { return m_selected; }
  virtual void set_selected(bool selected, bool animated = false);
  bool highlighted() const { return m_highlighted; }
  virtual void set_highlighted(bool highlighted, bool animated = false);
  TableViewCellSelectionStyle selection_style() const { return m_selection_style; }
  void set_selection_style(TableViewCellSelectionStyle s) { m_selection_style = s; }
  bool editing() const { return m_editing; }
  virtual void set_editing(bool editing, bool animated = false);
  // Set by the table: the row's editing style (what editing mode shows),
  // the confirmation's title and what the two controls do. The callbacks
  // get the cell, so they need not hold it.
  TableViewCellEditingStyle editing_style() const { return m_editing_style; }
  void set_editing_style(TableViewCellEditingStyle style);
  void set_delete_confirmation_title(const std::string& title);
  std::function<void(TableViewCell&)> on_editing_control;
  std::function<void(TableViewCell&)> on_delete_confirmed;
  bool showing_delete_confirmation() const { return m_confirming; }
  void set_showing_delete_confirmation(bool shown);
  // Set by the table: whether to draw the line along the bottom edge.
  void set_separator(bool shown, const Color& color) {
    m_separator = shown;
    m_separator_color = color;
  }

  // Called before the table hands the cell out again; the default clears
  // selection and highlight. Subclasses reset their content here.
  virtual void prepare_for_reuse();

  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

protected:
  void layout_subviews() override;

private:
  void update_editing_controls();

  TableViewCellStyle m_style;
  std::string m_reuse_identifier;
  std::shared_ptr<View> m_content;
  std::shared_ptr<View> m_background_view;
  std::shared_ptr<Label> m_text;
  std::shared_ptr<Label> m_detail;
  std::shared_ptr<ImageView> m_image;
  TableViewCellSelectionStyle m_selection_style = TableViewCellSelectionStyle::kDefault;
  bool m_selected = false;
  bool m_highlighted = false;
  bool m_editing = false;
  TableViewCellEditingStyle m_editing_style = TableViewCellEditingStyle::kNone;
  bool m_confirming = false;
  std::shared_ptr<Control> m_editing_control; // made on first editing
  std::shared_ptr<Button> m_delete_button;
  std::string m_delete_title = "删除";
  bool m_separator = false;
  Color m_separator_color = Color::white(0.78);
};

} // namespace platform::ui

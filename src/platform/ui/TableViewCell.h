#pragma once
// A row of a table view. Its content view fills it; the text labels and
// image view are made on first use. The table recycles cells by reuse
// identifier and calls prepare_for_reuse() before handing one out again.
// Selected cells (with a selection style) draw a grey background; the
// table tells each cell whether to draw its separator. Main thread.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::ui {

enum class TableViewCellStyle { kDefault, kValue1, kSubtitle };
enum class TableViewCellSelectionStyle { kNone, kBlue, kGray, kDefault };

class TableViewCell : public View {
public:
  static constexpr double kSeparatorInset = 15;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::kDefault, std::string reuse_identifier = {});
  std::string class_name() const override { return "TableViewCell"; }

  const std::string& reuse_identifier() const { return m_reuse_identifier; }
  void set_reuse_identifier(std::string id) { m_reuse_identifier = std::move(id); }
  TableViewCellStyle style() const { return m_style; }

  // Subviews go here (it is the first subview, filling the cell).
  std::shared_ptr<View> content_view();
  std::shared_ptr<Label> text_label();
  std::shared_ptr<Label> detail_text_label();
  std::shared_ptr<ImageView> image_view();

  bool selected() const { return m_selected; }
  virtual void set_selected(bool selected, bool animated = false);
  bool highlighted() const { return m_highlighted; }
  virtual void set_highlighted(bool highlighted, bool animated = false);
  TableViewCellSelectionStyle selection_style() const { return m_selection_style; }
  void set_selection_style(TableViewCellSelectionStyle s) { m_selection_style = s; }
  bool editing() const { return m_editing; }
  virtual void set_editing(bool editing, bool animated = false);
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
  TableViewCellStyle m_style;
  std::string m_reuse_identifier;
  std::shared_ptr<View> m_content;
  std::shared_ptr<Label> m_text;
  std::shared_ptr<Label> m_detail;
  std::shared_ptr<ImageView> m_image;
  TableViewCellSelectionStyle m_selection_style = TableViewCellSelectionStyle::kDefault;
  bool m_selected = false;
  bool m_highlighted = false;
  bool m_editing = false;
  bool m_separator = false;
  Color m_separator_color = Color::white(0.78);
};

}  // namespace platform::ui

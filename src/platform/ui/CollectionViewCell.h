#pragma once
// An item of a collection view: a content view filling it, the selected
// state (drawn as `selected_background_color` when set) and the reuse
// identifier the collection recycles it by. Main thread.

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::ui {

class CollectionViewCell : public View {
public:
  explicit CollectionViewCell(std::string reuse_identifier = {});
  std::string class_name() const override { return "CollectionViewCell"; }

  const std::string& reuse_identifier() const { return m_reuse_identifier; }
  void set_reuse_identifier(std::string id) { m_reuse_identifier = std::move(id); }
  std::shared_ptr<View> content_view();
  bool selected() const { return m_selected; }
  virtual void set_selected(bool selected) { m_selected = selected; }
  const Color& selected_background_color() const { return m_selected_bg; }
  void set_selected_background_color(const Color& c) { m_selected_bg = c; }

  // Before the collection hands the cell out again; clears the selection.
  virtual void prepare_for_reuse() { m_selected = false; }

  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

protected:
  void layout_subviews() override;

private:
  std::string m_reuse_identifier;
  std::shared_ptr<View> m_content;
  bool m_selected = false;
  Color m_selected_bg;
};

}  // namespace platform::ui

/*
 * Offers the counts as table rows, where row index + 1 is the count. cell_for_row marks the row
 * that matches the number stored by VmpTaskUtility, and did_select_row moves the mark, pops the
 * page, stores the new number and passes it to applyChoice. That function can be replaced, which
 * separates the page from the download manager. Scrolling only adjusts the table's top inset.
 */
#include "app/UI/PersonCenter/VMDownloadNumViewController.h"

#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/IdentifierAddition.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

constexpr const char* kCellIdentifier = "VMDownloadNumCell";

// One row: a number, a tick and its separator lines. Instances come from make(), because the
// constructor sets only the cell's own style; without build() the label, tick and top line would
// be null when show() and loadCellWithRowNum() use them.
class VMDownloadNumCell : public pui::TableViewCell {
public:
  VMDownloadNumCell() : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kCellIdentifier) {
    set_selection_style(pui::TableViewCellSelectionStyle::kNone);
    set_background_color(pui::Color::white(0.984));
  }
  static std::shared_ptr<VMDownloadNumCell> make() {
    auto cell = std::make_shared<VMDownloadNumCell>();
    cell->build();
    return cell;
  }
  void build() {
    m_label = vmuc::label({20, 0, 300, 44}, "", pui::Font::system(17), pui::Color::white(0.2));
    content_view()->add_subview(m_label);
    // The chosen count's tick: right-aligned 24 points in from the row's
    // right edge, vertically centred.
    m_mark = std::make_shared<pui::ImageView>(VmpImageNamed("download_num.png"));
    // The image view starts at its picture's size, which is read before the frame is replaced. A
    // 20-point tick would get x = 772 - 24 - 20 = 728 and so end at 748.
    const auto mark = m_mark->frame().size;
    m_mark->set_frame({772 - 24 - mark.width, (44 - mark.height) / 2, mark.width, mark.height});
    m_mark->set_identifier("selectedMark");
    content_view()->add_subview(m_mark);
    // Separators along the row's top (first row only) and foot.
    // Half a point thick on a retina screen, one point otherwise.
    const pui::Color line = pui::Color::rgba(0.784, 0.780, 0.8);
    // The foot line starts at 44 - thick, 43.5 on a retina screen, so it stays inside the 44-point
    // row.
    const double thick = IdentifierAddition::getIsRetina() ? 0.5 : 1;
    m_topLine = std::make_shared<pui::View>(pui::Rect{0, 0, 772, thick});
    m_topLine->set_background_color(line);
    m_topLine->set_identifier("topLine");
    content_view()->add_subview(m_topLine);
    auto bottom = std::make_shared<pui::View>(pui::Rect{0, 44 - thick, 772, thick});
    bottom->set_identifier("buttomLine");
    bottom->set_background_color(line);
    content_view()->add_subview(bottom);
  }
  std::string class_name() const override { return "VMDownloadNumCell"; }
  void show(int number, bool marked) {
    m_label->set_text(std::to_string(number));
    set_identifier("downloadNum:" + std::to_string(number));
    m_mark->set_hidden(!marked);
  }
  void setMarked(bool marked) { m_mark->set_hidden(!marked); }
  // The other rows already have the foot line of the row above them; a top line there would double
  // it.
  void loadCellWithRowNum(int row) { m_topLine->set_hidden(row != 0); }

private:
  std::shared_ptr<pui::View> m_topLine;
  std::shared_ptr<pui::Label> m_label;
  std::shared_ptr<pui::ImageView> m_mark;
};

} // namespace

// Returns a reference to one function shared by the whole process, so an assignment through it
// replaces the default for later choices too.
std::function<void(std::int32_t)>& VMDownloadNumViewController::applyChoice() {
  static std::function<void(std::int32_t)> apply = [](std::int32_t count) {
    VmpDownloadTaskManager::sharedInstance()->setMaxDownloadTaskNumber(count);
  };
  return apply;
}

void VMDownloadNumViewController::view_did_load() {
  view()->set_frame({0, 0, vmuc::kPaneWidth, 550});
  view()->set_background_color(pui::Color::white(0.937));
  view()->set_identifier("VMDownloadNumViewController");
  auto bar = vmuc::titleBar(vmuc::kPaneWidth, "下载任务数", vmuc::TitleShadow::kWhite);
  std::weak_ptr<VMDownloadNumViewController> weak =
      std::static_pointer_cast<VMDownloadNumViewController>(shared_from_this());
  bar->add_subview(vmuc::backButton([weak] {
    auto self = weak.lock();
    if (auto nav = self ? self->navigation_controller() : nullptr) nav->pop(true);
  }));
  view()->add_subview(bar);
  m_table =
      std::make_shared<pui::TableView>(pui::Rect{0, vmuc::kTitleBarHeight, vmuc::kPaneWidth, 503});
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_table->set_identifier("downloadNumTableView");
  auto self = weak.lock();
  m_table->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  view()->add_subview(m_table);
}

std::shared_ptr<pui::TableViewCell>
VMDownloadNumViewController::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell =
      std::dynamic_pointer_cast<VMDownloadNumCell>(table.dequeue_reusable_cell(kCellIdentifier));
  if (!cell) cell = VMDownloadNumCell::make();
  // The stored number is read anew for each cell, so a reload shows the current choice. Row 0 is
  // the count 1.
  cell->show(ip.row + 1, ip.row + 1 == VmpTaskUtility::getMaxDownloadNumber());
  cell->loadCellWithRowNum(ip.row);
  return cell;
}

void VMDownloadNumViewController::did_select_row(pui::TableView& table, const pui::IndexPath& ip) {
  // The old mark is cleared on the visible cells before the new one is set. Three 44-point rows
  // take 132 of the table's 503 points, so the marked row is normally among them.
  for (const auto& cell : table.visible_cells()) {
    if (auto c = std::dynamic_pointer_cast<VMDownloadNumCell>(cell)) c->setMarked(false);
  }
  if (auto c = std::dynamic_pointer_cast<VMDownloadNumCell>(table.cell_for_row(ip)))
    c->setMarked(true);
  table.deselect_row(ip, true);
  const std::int32_t count = ip.row + 1;
  // The pop may release the last other owner of the page; this reference keeps the page and its
  // table alive until the method returns.
  auto keep = shared_from_this();
  if (auto nav = navigation_controller()) nav->pop(true);
  // The number is stored before applyChoice runs, so code reached from there already reads the new
  // limit. An empty function leaves it at storing.
  VmpTaskUtility::setMaxDownloadNumber(count);
  if (applyChoice()) applyChoice()(count);
}

void VMDownloadNumViewController::scroll_view_did_scroll(pui::ScrollView& scrollView) {
  if (&scrollView != m_table.get()) return;
  const double y = scrollView.content_offset().y;
  if (y < 0) return;
  pui::EdgeInsets inset = scrollView.content_inset();
  // Offset 20 gives an inset of -20 and offset 50 gives -34.5. A negative offset has returned
  // above, so the last inset stays in force.
  inset.top = -std::min(y, 34.5);
  scrollView.set_content_inset(inset);
}

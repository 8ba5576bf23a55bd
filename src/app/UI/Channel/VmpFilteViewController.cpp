/*
 * Builds the filter panel as a stack of sideways-scrolling strips, one per filter group, and
 * collects what is chosen in them. requestData fetches the groups, takeAnswer keeps the first
 * usable answer and informs the delegate, and createFilteTableView makes the strips from the
 * groups that the subclass's sections() lists. A tap goes from the strip through onChoice to
 * filteTableCellTouched, which merges it into m_filteDic and hands the whole set to the delegate.
 */
#include "app/UI/Channel/VmpFilteViewController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <cmath>

namespace ui = platform::ui;

namespace {
// The divisors are written 255.0 because 247 / 255 in integers would be 0.
const ui::Color kSelected = ui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const ui::Color kNormal = ui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);
} // namespace

// Creation takes two steps because initHoriTableView calls shared_from_this, which does not work
// inside the constructor. Make strips through this function, or they have no inner table.
std::shared_ptr<VmpFilteTableCell> VmpFilteTableCell::create(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<VmpFilteTableCell>(reuseIdentifier);
  cell->initHoriTableView();
  return cell;
}

VmpFilteTableCell::VmpFilteTableCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::kDefault, reuseIdentifier) {
  set_frame(ui::Rect(0, 0, kWidth, kHeight));
  set_background_color(ui::Color::white());
}

// The turn is about the table's centre, so the odd origin serves to place that centre near the
// middle of the strip: 487.5 + 51 / 2 = 513 across and -487.5 + 1024 / 2 = 24.5 down.
void VmpFilteTableCell::initHoriTableView() {
  auto self = std::static_pointer_cast<VmpFilteTableCell>(shared_from_this());
  // Laid out tall and narrow, then turned a quarter back: 1024 points wide
  // and 51 high across the strip, its rows running from left to right.
  m_horiTableView = std::make_shared<ui::TableView>(ui::Rect(487.5, -487.5, kHeight, kWidth));
  m_horiTableView->set_data_source(std::shared_ptr<ui::TableViewDataSource>(self, self.get()));
  m_horiTableView->set_table_delegate(std::shared_ptr<ui::TableViewDelegate>(self, self.get()));
  m_horiTableView->set_transform(ui::AffineTransform::rotation(-M_PI / 2));
  m_horiTableView->set_shows_vertical_scroll_indicator(false);
  m_horiTableView->set_shows_horizontal_scroll_indicator(false);
  m_horiTableView->set_allows_multiple_selection(false);
  m_horiTableView->set_separator_style(ui::TableViewSeparatorStyle::kNone);
  m_horiTableView->set_bounces(true);
  m_horiTableView->set_background_color(ui::Color::white());
  add_subview(m_horiTableView);
  m_selectTag = kNoSelection;
}

// Call this once per strip. It resets neither m_selectTag nor the text of cells already made, so
// new data needs a new strip, which is what createFilteTableView makes.
void VmpFilteTableCell::setData(std::string typeKey, std::string defaultId, Options options) {
  m_typeKey = std::move(typeKey);
  m_defaultId = std::move(defaultId);
  m_dataArray = std::move(options);
  if (m_horiTableView) m_horiTableView->reload_data();
}

int VmpFilteTableCell::number_of_rows(ui::TableView&, int) {
  return static_cast<int>(m_dataArray.size());
}

// With the table turned, a row's height is the option's width on screen: a name 40 points wide
// takes 40 plus kOptionPadding. A missing option or name is measured as an empty string.
double VmpFilteTableCell::height_for_row(ui::TableView&, const ui::IndexPath& ip) {
  // The conditional yields a temporary pointer, which the const reference keeps alive to the end
  // of the function.
  const auto& option =
      ip.row < static_cast<int>(m_dataArray.size()) ? m_dataArray[ip.row] : nullptr;
  return ui::Font("HelveticaNeue", 16).width_of(option ? option->name.value_or("") : "") +
         kOptionPadding;
}

std::shared_ptr<ui::TableViewCell> VmpFilteTableCell::cell_for_row(ui::TableView& table,
                                                                   const ui::IndexPath& ip) {
  const std::size_t i = static_cast<std::size_t>(ip.row);
  const std::string identifier = "horiCell" + std::to_string(ip.row);
  auto cell = table.dequeue_reusable_cell(identifier);
  if (!cell) {
    // One identifier a row: a cell made for an option is only ever reused
    // for the same option, so it is filled once.
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::kDefault, identifier);
    // Cancels the table's own quarter turn, so that the text stands upright.
    cell->set_transform(ui::AffineTransform::rotation(M_PI / 2));
    auto label = cell->text_label();
    label->set_font(ui::Font("Helvetica", 16));
    label->set_text_color(kNormal);
    label->set_text_alignment(ui::TextAlignment::kCenter);
    label->set_number_of_lines(0);
    label->set_line_break_mode(ui::LineBreakMode::kWordWrap);
    cell->set_selection_style(ui::TableViewCellSelectionStyle::kNone);
    cell->set_multiple_touch_enabled(false);
    // did_select_row finds the chosen cell among the visible ones by this tag.
    cell->set_tag(ip.row);
    const auto& option = i < m_dataArray.size() ? m_dataArray[i] : nullptr;
    label->set_text(option ? option->name.value_or("") : "");
    // The default is recognised while its cell is being made, before the colour is set below. This
    // only marks it; no choice is sent.
    if (option && option->optionId && *option->optionId == m_defaultId) m_selectTag = i;
  }
  // Set for reused cells as well: did_select_row recolours only the visible cells, so one that
  // scrolls in later gets its colour here.
  cell->text_label()->set_text_color(m_selectTag == i ? kSelected : kNormal);
  return cell;
}

// The highlight and m_selectTag are updated before onChoice runs, and they change even when there
// is no callback. Tapping the option already selected reports it again.
void VmpFilteTableCell::did_select_row(ui::TableView& table, const ui::IndexPath& ip) {
  const std::size_t i = static_cast<std::size_t>(ip.row);
  for (const auto& cell : table.visible_cells())
    cell->text_label()->set_text_color(cell->tag() == ip.row ? kSelected : kNormal);
  m_selectTag = i;
  if (i >= m_dataArray.size() || !onChoice) return;
  // An empty id is the filter's "any" and is sent as it is (it replaces an
  // earlier choice of the filter); an option without an id makes an empty
  // choice, which the panel drops.
  const auto& option = m_dataArray[i];
  pf::Dictionary choice;
  if (option && option->optionId) choice[m_typeKey] = *option->optionId;
  onChoice(choice);
}

// Selects an option from code. The delegate method is called directly so that the highlight and
// onChoice follow as they do for a tap; an index out of range is ignored.
void VmpFilteTableCell::selectOption(std::size_t index) {
  if (!m_horiTableView || index >= m_dataArray.size()) return;
  const ui::IndexPath ip{0, static_cast<int>(index)};
  m_horiTableView->select_row(ip);
  did_select_row(*m_horiTableView, ip);
}

namespace {

// The comparison has to be numeric: as plain text "10.0" would sort before "7.0".
bool filtePanelFromSystem7() {
  return VMUtility_SystemInfo::compareNumerically(
             platform::foundation::Device::current().system_version(), "7.0") >= 0;
}

} // namespace

VmpFilteViewController::VmpFilteViewController(std::string channelType, std::string templateType,
                                               std::int32_t filteType, ui::Point origin)
    : m_channelType(std::move(channelType)), m_templateType(std::move(templateType)),
      m_filteType(filteType), m_origin(origin) {}

// Gives the variant whose first strip is the sort order; VmpFilteViewWithoutSort lists the filters
// alone.
std::shared_ptr<VmpFilteViewController>
VmpFilteViewController::makeWithSort(std::string channelType, std::string templateType,
                                     std::int32_t filteType, ui::Point origin) {
  return std::make_shared<VmpFilteViewWithSort>(std::move(channelType), std::move(templateType),
                                                filteType, origin);
}

void VmpFilteViewController::load_view() {
  // Until its strips are built: 204 points high before system 7.0, empty from 7.0 on.
  auto v = std::make_shared<ui::View>(
      ui::Rect(m_origin.x, m_origin.y, 1024, filtePanelFromSystem7() ? 0 : 204));
  v->set_background_color(ui::Color::clear());
  v->set_identifier("filteView");
  v->set_hidden(true);
  set_view(v);
}

// Forgets the choices made so far, then asks for the groups; "cvideo" has a request key of its own
// and all other templates share one.
void VmpFilteViewController::requestData() {
  m_filteDic.clear();
  pf::Dictionary query;
  query["channel"] = m_channelType;
  const std::uint64_t key = m_templateType == "cvideo" ? 59 : 58;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  VMChannelHooks::shared().request(
      key, std::move(query), {}, [weak](const VMDisToUIDelegateEntity& result) {
        // The answer is moved to the main queue, where the views are built. The block copies the
        // entity pointer, so it does not depend on the result reference after the callback
        // returns.
        platform::dispatch::main_queue()->async([weak, entity = result.returnObj] {
          if (auto self = std::dynamic_pointer_cast<VmpFilteViewController>(weak.lock()))
            self->takeAnswer(entity);
        });
      });
}

void VmpFilteViewController::takeAnswer(const VMEntityRef& entity) {
  // A network answer after a cached one changes nothing; an empty answer
  // leaves room for a later one.
  if (m_dataEntity) return;
  // Stored before the delegate is told, because sortFilteData and defaultFilteOptions read it. An
  // entity of another type becomes null here and counts as an empty answer.
  m_dataEntity = std::dynamic_pointer_cast<VmpFilteEntity>(entity);
  if (auto d = m_delegate.lock()) d->initSortDataAndDefaultFilteOptions();
  createFilteTableView();
  m_isInitialComplete = true;
}

std::shared_ptr<VmpFilteListEntity> VmpFilteViewController::sortFilteData() const {
  return m_dataEntity ? m_dataEntity->orders : nullptr;
}

// Maps each filter's code to its preselected id: code "year" with "2014" selected gives year =
// 2014. Filters without a code are left out, one without a selection gets an empty id, and the
// sort order is not included.
pf::Dictionary VmpFilteViewController::defaultFilteOptions() const {
  pf::Dictionary out;
  if (!m_dataEntity || !m_dataEntity->filters) return out;
  for (const auto& list : *m_dataEntity->filters) {
    if (list && list->code) out[*list->code] = list->selected.value_or("");
  }
  return out;
}

// The sort group is added even when it is null, so filter n is always section n + 1: three filters
// make four sections. Without a filter list there are no sections, not even the sort order.
std::vector<std::shared_ptr<VmpFilteListEntity>> VmpFilteViewWithSort::sections() const {
  std::vector<std::shared_ptr<VmpFilteListEntity>> out;
  const auto& entity = dataEntity();
  if (!entity || !entity->filters) return out;
  out.push_back(entity->orders);
  for (const auto& list : *entity->filters)
    out.push_back(list);
  return out;
}

std::vector<std::shared_ptr<VmpFilteListEntity>> VmpFilteViewWithoutSort::sections() const {
  const auto& entity = dataEntity();
  if (!entity || !entity->filters) return {};
  return *entity->filters;
}

// An index out of range and a null group both give null, which the accessors below turn into an
// empty string or list.
std::shared_ptr<VmpFilteListEntity> VmpFilteViewController::sectionGroup(std::size_t section) const {
  const auto groups = sections();
  return section < groups.size() ? groups[section] : nullptr;
}

std::string VmpFilteViewController::filteSectionType(std::size_t section) const {
  const auto g = sectionGroup(section);
  return g && g->code ? *g->code : "";
}

std::string VmpFilteViewController::filteSectionDefaultOptionId(std::size_t section) const {
  const auto g = sectionGroup(section);
  return g && g->selected ? *g->selected : "";
}

std::vector<std::shared_ptr<VmpFilteItemEntity>>
VmpFilteViewController::filteSectionOptions(std::size_t section) const {
  const auto g = sectionGroup(section);
  return g && g->options ? *g->options : VmpFilteTableCell::Options{};
}

std::string VmpFilteViewController::filteSectionTitle(std::size_t section) const {
  const auto g = sectionGroup(section);
  return g && g->name ? *g->name : "";
}

void VmpFilteViewController::createFilteTableView() {
  const std::size_t count = numberOfFilteSections();
  const double h = kRowHeight * double(count);
  const ui::Rect f = view()->frame();
  // Below system 7.0 the panel slides down from behind the bar. From 7.0 on
  // it is twice as high with the strips in its lower half, so the strips
  // stay under the bar, the page's folding animation (a vertical scale about
  // the view's centre) folds them up to their top edge, and half the view's
  // height is the strips' height.
  const bool system7 = filtePanelFromSystem7();
  // With h = 200 and the origin at y = 100, the view from 7.0 on starts at -100 and is 400 high.
  // Its centre lies at 100, and strips starting 200 down inside it also begin at 100.
  const double top = system7 ? h : 0;
  m_showRect = system7 ? ui::Rect(f.origin.x, m_origin.y - h, f.size.width, 2 * h)
                       : ui::Rect(f.origin.x, m_origin.y, f.size.width, h);
  // The hidden place ends exactly at the origin: in the same example it runs from -100 to 100.
  m_hideRect = ui::Rect(f.origin.x, m_origin.y - h, f.size.width, h);
  view()->set_frame(m_showRect);
  view()->set_hidden(true);
  for (const auto& s : m_strips)
    s->remove_from_superview();
  m_strips.clear();
  // The panel owns the strips and each strip owns its callback, so a strong pointer in the
  // callback would form a cycle and the panel would never be freed.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  for (std::size_t i = 0; i < count; ++i) {
    auto strip = VmpFilteTableCell::create("filteCell" + std::to_string(i));
    strip->set_frame(ui::Rect(0, top + kRowHeight * double(i), f.size.width, kRowHeight));
    const std::string code = filteSectionType(i);
    strip->setData(code, filteSectionDefaultOptionId(i), filteSectionOptions(i));
    // A group without a code is named by its position, for example "filte:2".
    strip->set_identifier("filte:" + (code.empty() ? std::to_string(i) : code));
    strip->onChoice = [weak](const pf::Dictionary& choice) {
      if (auto self = std::dynamic_pointer_cast<VmpFilteViewController>(weak.lock()))
        self->filteTableCellTouched(choice);
    };
    view()->add_subview(strip);
    m_strips.push_back(strip);
  }
  // A hairline on a retina screen, 2 points on the others.
  const double lineH = platform::foundation::Device::current().screen().scale >= 2 ? 1 : 2;
  // Placed by the height of the shown rectangle, so it lies on the lower edge of the last strip in
  // both layouts. It is added after the strips and is drawn over them.
  auto line =
      std::make_shared<ui::View>(ui::Rect(0, m_showRect.size.height - lineH, f.size.width, lineH));
  line->set_background_color(ui::Color::white(0.89));
  view()->add_subview(line);
}

// Choices add up across strips, and a later one replaces only its own key: year = 2014 followed by
// area = 3 sends both. Defaults are not in the set until they are tapped. Without a delegate the
// choice is still recorded.
void VmpFilteViewController::filteTableCellTouched(const pf::Dictionary& choice) {
  if (choice.empty()) return;
  for (const auto& [k, v] : choice)
    m_filteDic[k] = v;
  if (auto d = m_delegate.lock()) d->filteFinishedAndUpdateData(m_filteDic);
}

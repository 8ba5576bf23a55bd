#include "app/UI/Channel/VmpFilteViewController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;

namespace {
const ui::Color kSelected = ui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const ui::Color kNormal = ui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);
} // namespace

VmpFilteTableCell::VmpFilteTableCell(const ui::Rect& frame) : ui::ScrollView(frame) {
  set_background_color(ui::Color::white());
}

void VmpFilteTableCell::setData(std::string typeKey, std::string defaultId, Options options) {
  m_typeKey = std::move(typeKey);
  m_defaultId = std::move(defaultId);
  m_options = std::move(options);
  for (const auto& b : m_buttons) b->remove_from_superview();
  m_buttons.clear();
  // Every fill writes the texts and ids anew, so a tap sends what the strip shows.
  const ui::Font font("HelveticaNeue", 16);
  double x = 0;
  for (std::size_t i = 0; i < m_options.size(); ++i) {
    const auto& option = m_options[i];
    const std::string name = option ? option->name.value_or("") : "";
    const double w = font.width_of(name) + 49;
    auto button = std::make_shared<ui::Button>(ui::Rect(x, 0, w, frame().size.height), name, ui::ButtonType::kCustom);
    button->set_font(font);
    button->set_tag(int(i));
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    button->add_action(ui::ControlEvent::kTouchUpInside, [weak, i](ui::Control&) {
      if (auto self = std::dynamic_pointer_cast<VmpFilteTableCell>(weak.lock())) self->selectOption(i);
    });
    if (option && option->optionId && *option->optionId == m_defaultId && m_selectTag == kNoSelection) m_selectTag = i;
    add_subview(button);
    m_buttons.push_back(button);
    x += w;
  }
  set_content_size(ui::Size{x, frame().size.height});
  refreshColours();
}

void VmpFilteTableCell::refreshColours() {
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    m_buttons[i]->set_title_color(i == m_selectTag ? kSelected : kNormal);
  }
}

void VmpFilteTableCell::selectOption(std::size_t index) {
  if (index >= m_options.size()) return;
  m_selectTag = index;
  refreshColours();
  const auto& option = m_options[index];
  pf::Dictionary choice;
  if (option && option->optionId && !option->optionId->empty()) choice[m_typeKey] = *option->optionId;
  if (onChoice) onChoice(choice);
}

VmpFilteViewController::VmpFilteViewController(std::string channelType, std::string templateType,
                                               std::int32_t filteType, ui::Point origin)
    : m_channelType(std::move(channelType)), m_templateType(std::move(templateType)), m_filteType(filteType),
      m_origin(origin) {}

std::shared_ptr<VmpFilteViewController> VmpFilteViewController::makeWithSort(std::string channelType,
                                                                             std::string templateType,
                                                                             std::int32_t filteType, ui::Point origin) {
  return std::make_shared<VmpFilteViewController>(std::move(channelType), std::move(templateType), filteType, origin);
}

void VmpFilteViewController::load_view() {
  auto v = std::make_shared<ui::View>(ui::Rect(m_origin.x, m_origin.y, 1024, 0));
  v->set_background_color(ui::Color::clear());
  v->set_identifier("filteView");
  v->set_hidden(true);
  set_view(v);
}

void VmpFilteViewController::requestData() {
  m_filteDic.clear();
  pf::Dictionary query;
  query["channel"] = m_channelType;
  const std::uint64_t key = m_templateType == "cvideo" ? 59 : 58;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  VMChannelHooks::shared().request(key, std::move(query), {}, [weak](const VMDisToUIDelegateEntity& result) {
    if (result.returnType == 2) return;
    platform::dispatch::main_queue()->async([weak, entity = result.returnObj] {
      if (auto self = std::dynamic_pointer_cast<VmpFilteViewController>(weak.lock())) self->takeAnswer(entity);
    });
  });
}

void VmpFilteViewController::takeAnswer(const VMEntityRef& entity) {
  // A network answer after a cached one changes nothing; an empty answer
  // leaves room for a later one.
  if (m_dataEntity) return;
  m_dataEntity = std::dynamic_pointer_cast<VmpFilteEntity>(entity);
  if (auto d = m_delegate.lock()) d->initSortDataAndDefaultFilteOptions();
  createFilteTableView();
  m_isInitialComplete = true;
}

std::shared_ptr<VmpFilteListEntity> VmpFilteViewController::sortFilteData() const {
  return m_dataEntity ? m_dataEntity->orders : nullptr;
}

pf::Dictionary VmpFilteViewController::defaultFilteOptions() const {
  pf::Dictionary out;
  if (!m_dataEntity || !m_dataEntity->filters) return out;
  for (const auto& list : *m_dataEntity->filters) {
    if (list && list->code) out[*list->code] = list->selected.value_or("");
  }
  return out;
}

std::vector<std::shared_ptr<VmpFilteListEntity>> VmpFilteViewController::sections() const {
  std::vector<std::shared_ptr<VmpFilteListEntity>> out;
  if (!m_dataEntity || !m_dataEntity->filters) return out;
  out.push_back(m_dataEntity->orders);
  for (const auto& list : *m_dataEntity->filters) out.push_back(list);
  return out;
}

void VmpFilteViewController::createFilteTableView() {
  const auto groups = sections();
  const double h = kRowHeight * double(groups.size());
  const ui::Rect f = view()->frame();
  // Below system 7.0 the panel slides down from behind the bar. From 7.0 on
  // it is twice as high with the strips in its lower half, so the strips
  // stay under the bar, the page's folding animation (a vertical scale about
  // the view's centre) folds them up to their top edge, and half the view's
  // height is the strips' height.
  const bool system7 = VMUtility_SystemInfo::compareNumerically(
                           platform::foundation::Device::current().system_version(), "7.0") >= 0;
  const double top = system7 ? h : 0;
  m_showRect = system7 ? ui::Rect(f.origin.x, m_origin.y - h, f.size.width, 2 * h)
                       : ui::Rect(f.origin.x, m_origin.y, f.size.width, h);
  m_hideRect = ui::Rect(f.origin.x, m_origin.y - h, f.size.width, h);
  view()->set_frame(m_showRect);
  view()->set_hidden(true);
  for (const auto& s : m_strips) s->remove_from_superview();
  m_strips.clear();
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    auto strip =
        std::make_shared<VmpFilteTableCell>(ui::Rect(0, top + kRowHeight * double(i), f.size.width, kRowHeight));
    const auto& g = groups[i];
    strip->setData(g && g->code ? *g->code : "", g && g->selected ? *g->selected : "",
                   g && g->options ? *g->options : VmpFilteTableCell::Options{});
    strip->set_identifier("filte:" + (g && g->code ? *g->code : std::to_string(i)));
    strip->onChoice = [weak](const pf::Dictionary& choice) {
      if (auto self = std::dynamic_pointer_cast<VmpFilteViewController>(weak.lock())) self->filteTableCellTouched(choice);
    };
    view()->add_subview(strip);
    m_strips.push_back(strip);
  }
  // A hairline on a retina screen, 2 points on the others.
  const double lineH = platform::foundation::Device::current().screen().scale >= 2 ? 1 : 2;
  auto line = std::make_shared<ui::View>(ui::Rect(0, m_showRect.size.height - lineH, f.size.width, lineH));
  line->set_background_color(ui::Color::white(0.89));
  view()->add_subview(line);
}

void VmpFilteViewController::filteTableCellTouched(const pf::Dictionary& choice) {
  if (choice.empty()) return;
  for (const auto& [k, v] : choice) m_filteDic[k] = v;
  if (auto d = m_delegate.lock()) d->filteFinishedAndUpdateData(m_filteDic);
}

/*
 * Draws either a block's header strip or one content tile, depending on the cell type given at
 * creation. The subviews are built once, and setTitle or setCellData then fills them each time the
 * view is reused. A transparent button takes the taps on a tile, and the header has its "more"
 * button; both pass the stored section, and for a tile the index, to the delegate.
 */
#include "app/UI/Home/VmpHomePageCellItemView.h"

#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace ui = platform::ui;

namespace {

constexpr const char* kFontFamily = "HelveticaNeue";

constexpr std::int32_t kAlignTop = 0;

// The item's texts; the name is a label with a vertical alignment.
template <class LabelType = ui::Label>
std::shared_ptr<LabelType> makeLabel(const ui::Rect& frame, double size, const ui::Color& color) {
  auto label = std::make_shared<LabelType>(frame);
  label->set_font(ui::Font(kFontFamily, size));
  label->set_text_color(color);
  label->set_background_color(ui::Color::clear());
  label->set_line_break_mode(ui::LineBreakMode::kTruncateTail);
  return label;
}

// An absent text and an empty one are treated alike.
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

} // namespace

VmpHomePageCellItemView::VmpHomePageCellItemView(const ui::Rect& frame, std::int32_t cellType)
    : ui::View(frame), m_type(cellType) {
  // Rows without a header strip leave a gap above the picture instead, 18 points in type 3 and 20
  // in type 5. The tile's other parts are placed from this offset as well.
  m_imageUpOffset = cellType == 3 ? 18 : cellType == 5 ? 20 : 0;
  set_background_color(ui::Color::clear());
}

// Use this instead of the constructor, which adds no subviews: setCellData uses the tile's parts
// without checking that they exist.
std::shared_ptr<VmpHomePageCellItemView> VmpHomePageCellItemView::create(const ui::Rect& frame,
                                                                         std::int32_t cellType) {
  auto view = std::make_shared<VmpHomePageCellItemView>(frame, cellType);
  if (cellType == kHeaderType) {
    view->buildHeader();
  } else {
    view->buildTile();
  }
  return view;
}

void VmpHomePageCellItemView::buildHeader() {
  const double w = frame().size.width;
  auto icon = VmpImageNamed("home_icon.png");
  auto iconView = std::make_shared<ui::ImageView>(icon);
  // A missing picture gives a frame of zero size rather than a null access.
  const ui::Size iconSize = icon ? icon->size() : ui::Size{};
  iconView->set_frame(ui::Rect(0, 22, iconSize.width, iconSize.height));
  add_subview(iconView);
  m_name = makeLabel(ui::Rect(10, 18, 200, 25), 20, ui::Color::white(51.0 / 255));
  m_name->set_number_of_lines(1);
  add_subview(m_name);
  m_focusButton = std::make_shared<ui::Button>();
  m_focusButton->set_frame(ui::Rect(w - 134, 10, 134, 39));
  m_focusButton->set_background_image(VmpImageNamed("home_more"));
  m_focusButton->set_background_image(VmpImageNamed("home_press_more"),
                                      ui::ControlState::kHighlighted);
  // Stays hidden until setTitle is given the data type that has a "more" link.
  m_focusButton->set_hidden(true);
  m_focusButton->set_exclusive_touch(true);
  // The view holds the button and the button holds this closure, so a shared pointer to the view
  // would keep both alive for ever.
  m_focusButton->add_action(ui::ControlEvent::kTouchUpInside,
                            [this](ui::Control&) { itemHeaderClick(); });
  add_subview(m_focusButton);
}

void VmpHomePageCellItemView::buildTile() {
  const double w = frame().size.width;
  const double h = frame().size.height;
  const double u = m_imageUpOffset;
  const bool four = isFourColumns();
  // Every vertical position below depends on this height. With four columns and an offset of 18
  // the picture runs from 18 to 146.
  const double picH = four ? 128 : 202;
  const std::string placeholder = four ? "home_cover_default.png" : "home_poster_default.png";
  // The picture's thin translucent frame shows its edge on the white page.
  auto picture = std::make_shared<VmpIVOImageViewWithBorder>(ui::Rect(0, u, w, picH), VmpImageNamed(placeholder));
  picture->drawBorder();
  m_image = picture;
  add_subview(m_image);

  // Covers the bottom 22 points of the picture, behind the update text, and is shown only together
  // with it.
  m_shade = std::make_shared<ui::ImageView>(ui::Rect(0, u + picH - 22, w, 22));
  m_shade->set_background_color(ui::Color::black().with_alpha(0.5));
  m_shade->set_hidden(true);
  add_subview(m_shade);

  auto badge = VmpImageNamed("album_budge.png");
  m_special = std::make_shared<ui::ImageView>(badge);
  // Four-column tiles show the badge at its own size, six-column tiles in a fixed 30 by 30 square.
  // Both put it in the picture's top right corner.
  if (four) {
    const ui::Size bs = badge ? badge->size() : ui::Size{};
    m_special->set_frame(ui::Rect(w - bs.width, u, bs.width, bs.height));
  } else {
    m_special->set_frame(ui::Rect(w - 30, u, 30, 30));
  }
  m_special->set_hidden(true);
  add_subview(m_special);

  // Ends 4 points from the right edge: on a 227-point tile it runs from 187 to 223.
  m_time = makeLabel(ui::Rect(w - 40, u + picH - 21, 36, 17), 11, ui::Color::white());
  m_time->set_background_color(ui::Color::black().with_alpha(0.5));
  m_time->set_text_alignment(ui::TextAlignment::kCenter);
  m_time->set_hidden(true);
  add_subview(m_time);

  m_other = makeLabel(ui::Rect(4, u + picH - 17, w - 8, 12), 13, ui::Color::white());
  m_other->set_hidden(true);
  add_subview(m_other);

  // The name hangs from the top of its label: a one-line name in the
  // two-line label of a four-column item stays clear of the aword below it.
  auto name = makeLabel<VmpCustomUILabel>(four ? ui::Rect(0, u + 136, w, h - u - 145)
                                               : ui::Rect(0, u + 211, w, 15),
                                          15, ui::Color::white(71.0 / 255));
  name->setVerticalAlignment(kAlignTop);
  name->set_number_of_lines(four ? 2 : 1);
  m_name = name;
  add_subview(m_name);

  // With four columns this starts 22 points below the top of the name, which leaves room for one
  // line of it. With six it starts 6 points below the name's label.
  m_subName =
      makeLabel(ui::Rect(0, u + (four ? 158 : 232), w - 8, 13), 13, ui::Color::white(153.0 / 255));
  m_subName->set_hidden(true);
  add_subview(m_subName);

  // Added last so that it lies over the picture and the texts and takes their taps.
  m_focusButton = std::make_shared<ui::Button>();
  m_focusButton->set_frame(ui::Rect(0, u, w, h));
  m_focusButton->set_background_color(ui::Color::clear());
  m_focusButton->set_exclusive_touch(true);
  m_focusButton->add_action(ui::ControlEvent::kTouchUpInside,
                            [this](ui::Control&) { itemClick(); });
  add_subview(m_focusButton);
}

void VmpHomePageCellItemView::setTitle(const std::string& title, const std::string& dataType) {
  if (m_name) m_name->set_text(title);
  if (m_focusButton) m_focusButton->set_hidden(dataType != kMoreDataType);
  if (m_focusButton) m_focusButton->set_identifier("more:" + title); // for scripted sessions
}

void VmpHomePageCellItemView::setCellData(const std::shared_ptr<VmpHomePageContentEntity>& entity,
                                          const std::string& /*dataType*/) {
  // A header has none of the tile parts used below, so it must return here.
  if (m_type == kHeaderType) return;
  // No entry for this place in the row: every part is hidden, the button too, so the empty place
  // takes no taps. The picture load begun for an earlier entry is cancelled.
  if (!entity) {
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{
             m_image, m_focusButton, m_shade, m_special, m_name, m_subName, m_time, m_other}) {
      v->set_hidden(true);
    }
    m_image->cancelImageLoad();
    return;
  }
  // An earlier null entry may have hidden these two. The other parts are shown or hidden below
  // according to their own fields.
  m_image->set_hidden(false);
  m_focusButton->set_hidden(false);

  const bool hasName = nonEmpty(entity->name);
  m_name->set_hidden(!hasName);
  if (hasName) {
    m_name->set_text(*entity->name);
    // A reused label may still have the wider line spacing and the fitted width of an earlier
    // name, so both are set back before the new name is measured.
    m_name->set_line_spacing(0);
    ui::Rect nameFrame = m_name->frame();
    nameFrame.size.width = frame().size.width;
    m_name->set_frame(nameFrame);
    if (isFourColumns()) {
      // The aword takes the place of the second line, so the name may wrap only when there is
      // none.
      const bool oneLine = nonEmpty(entity->aword);
      m_name->set_number_of_lines(oneLine ? 1 : 2);
      // A name that wraps gets its two lines 4 points apart, the label
      // grown to hold them.
      if (!oneLine && m_name->font().width_of(*entity->name) > nameFrame.size.width &&
          VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(),
                                                   "7.0") >= 0) {
        // Reached only for a name wider than the tile, on system 7.0 or later. The version is
        // compared by number because as text "10.0" sorts before "7.0". The spacing comes before
        // size_to_fit so that the fitted height includes it.
        m_name->set_line_spacing(4);
        m_name->size_to_fit();
      }
    }
  }
  m_subName->set_hidden(!nonEmpty(entity->aword));
  m_subName->set_text(entity->aword.value_or(""));

  const std::string templ = entity->itemTemplate.value_or("");
  // Only these two templates show the badge; a missing template counts as neither.
  m_special->set_hidden(!(templ == "mtopic" || templ == "vtopic"));

  m_time->set_hidden(!nonEmpty(entity->duration));
  m_time->set_text(entity->duration.value_or(""));

  // One field drives both the shade and the text, so the strip never appears without its words.
  const bool hasUpdate = nonEmpty(entity->update);
  m_shade->set_hidden(!hasUpdate);
  m_other->set_hidden(!hasUpdate);
  m_other->set_text(entity->update.value_or(""));

  // The wide four-column tiles take the still and the tall six-column ones the poster, matching
  // the placeholders chosen in buildTile.
  m_image->setImageURL(isFourColumns() ? entity->still.value_or("") : entity->poster.value_or(""));
}

// The index is the entry's position in the whole block, as the row cell set it, not the column.
// Without a delegate the tap does nothing.
void VmpHomePageCellItemView::itemClick() {
  if (auto d = delegate()) d->clickPageViewItem(m_section, m_index);
}

// A header stands for its whole block, so only the section is passed on.
void VmpHomePageCellItemView::itemHeaderClick() {
  if (auto d = delegate()) d->clickPageViewItemHeader(m_section);
}

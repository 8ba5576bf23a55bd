/*
 * Lays out a media page's title and buttons in one bar and sends each button tap to the one
 * callback given at creation. The bar keeps no pointers to its buttons: every later change finds
 * them again by tag through getButton, so the tags set at creation are what ties the methods
 * together. Both favourite buttons start visible in the same frame, so setButtonImg has to follow
 * create to leave one of them showing. Review mode is read once, during create, and decides both
 * the download button's visibility and where the favourites sit.
 */
#include "app/UI/Media/VmpUIViewMediaCenter.h"

#include "app/UI/Media/VMUIViewMediaTop.h"
#include "app/UI/Media/VmpMediaPageComon.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace pui = platform::ui;

namespace {

const pui::Color kUiViewMediaCenterOrange = pui::Color::rgba(247.0 / 255, 110.0 / 255, 0);
const pui::Color kGrey89 = pui::Color::white(89.0 / 255);

// The button's size: title and picture side by side, 9 points apart.
pui::Size buttonSize(const std::string& title, const pui::Font& font, const std::string& image) {
  // A picture that can't be found counts as 0 by 0, so the result is then the title's width plus 9
  // and the font's line height.
  const auto picture = VmpImageNamed(image);
  const pui::Size i = picture ? picture->size() : pui::Size{0, 0};
  const double t = font.width_of(title);
  return {t + i.width + 9, std::max(font.line_height(), i.height)};
}

} // namespace

std::shared_ptr<VmpUIViewMediaCenter> VmpUIViewMediaCenter::create(const pui::Rect& frame, Action action) {
  auto bar = std::shared_ptr<VmpUIViewMediaCenter>(new VmpUIViewMediaCenter(frame));
  bar->set_background_color(pui::Color::white(246.0 / 255));
  bar->m_action = std::move(action);

  bar->m_title = std::make_shared<pui::Label>(pui::Rect{20, 25, 220, 26});
  bar->m_title->set_tag(VMUIViewMediaTop::kTagTitle);
  bar->m_title->set_text_color(pui::Color::white(85.0 / 255));
  bar->m_title->set_font(pui::Font("HelveticaNeue", 20));
  bar->add_subview(bar->m_title);

  const double h = frame.size.height;
  const bool review = VmpAppAuditService::sharedInstance()->auditIsOpened();
  // The frame is placed by its right edge: a measured width of 80 gives x = 691 - 80 = 611.
  const auto download = buttonSize("下载", pui::Font("HelveticaNeue", 21), "bar_download");
  auto d = bar->createImgTextButton(
      "bar_download", "下载",
      {kDownloadRight - download.width, (h - download.height) / 2, download.width, download.height},
      kGrey89, pui::ControlState::kNormal, VMUIViewMediaTop::kTagDownload, "bar_download_select",
      &kUiViewMediaCenterOrange, pui::ControlState::kHighlighted);
  d->set_identifier("mediaDownloadBtn");
  d->set_hidden(review);

  // Measured on the longer of the two titles, because both favourite buttons share this frame and
  // must not move when one replaces the other.
  const auto fav = buttonSize("已收藏", pui::Font::system(21), "bar_fav");
  // With the download button hidden, the favourites take over its right edge, 691 instead of 581,
  // so no gap is left.
  const double right = review ? kDownloadRight : kFavouriteRight;
  const pui::Rect favFrame{right - fav.width, (h - fav.height) / 2, fav.width, fav.height};
  bar->createImgTextButton("bar_fav", "收藏", favFrame, kGrey89, pui::ControlState::kNormal,
                           VMUIViewMediaTop::kTagFavourite, "", nullptr, pui::ControlState::kNormal)
      ->set_identifier("mediaFavBtn");
  bar->createImgTextButton("bar_fav_select", "已收藏", favFrame, kUiViewMediaCenterOrange,
                           pui::ControlState::kNormal, VMUIViewMediaTop::kTagFavourited, "",
                           nullptr, pui::ControlState::kNormal)
      ->set_identifier("mediaFavedBtn");

  VmpMediaPageComon::createLineViewWithFrame({20, h - 1, frame.size.width - 40, 1}, bar, false);
  return bar;
}

std::shared_ptr<pui::Button>
VmpUIViewMediaCenter::createImgTextButton(const std::string& image, const std::string& title, const pui::Rect& frame,
                                          const pui::Color& color, pui::ControlState state, int tag,
                                          const std::string& simage, const pui::Color* scolor,
                                          pui::ControlState sstate) {
  auto b = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  b->set_exclusive_touch(true);
  b->set_tag(tag);
  b->set_background_color(pui::Color::clear());
  b->set_font(pui::Font("HelveticaNeue", 21));
  b->set_title_color(color, state);
  b->set_title(title, state);
  const auto picture = VmpImageNamed(image);
  b->set_image(picture, state);
  b->set_frame(frame);
  // Uses the button's own font and the first picture, so the font must be set before this line.
  const double t = b->font().width_of(title), i = picture ? picture->size().width : 0, w = frame.size.width;
  // The spare width w - t - i drives both insets. With 9 spare, as buttonSize yields for its own
  // title, the picture gets -9 and the title 9; a shorter title with 30 spare gets -30 and -12.
  // The two always differ by 18.
  b->set_image_edge_insets({0, t + i - w, 0, 0});
  b->set_title_edge_insets({0, 18 - (w - t - i), 0, 0});
  // Holds the bar by raw pointer, which avoids an ownership cycle with its own subview; a button
  // taken from getButton must therefore not be used after the bar is gone. An empty action makes
  // taps do nothing.
  b->add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control& c) {
    if (m_action) m_action(static_cast<pui::Button&>(c));
  });
  // An empty simage means the button has no second look, and sstate is then ignored.
  if (!simage.empty()) {
    b->set_image(VmpImageNamed(simage), sstate);
    if (scolor) b->set_title_color(*scolor, sstate);
    b->set_title(title, sstate);
  }
  add_subview(b);
  return b;
}

void VmpUIViewMediaCenter::setTitle(const std::string& title) { m_title->set_text(title); }
const std::string& VmpUIViewMediaCenter::title() const { return m_title->text(); }

std::shared_ptr<pui::Button> VmpUIViewMediaCenter::getButton(int tag) {
  // Gives nullptr for an unknown tag and also for a view that is no button, such as the title
  // label, so callers test the result.
  return std::dynamic_pointer_cast<pui::Button>(view_with_tag(tag));
}

void VmpUIViewMediaCenter::enableDownloadButton(bool on) {
  if (auto b = getButton(VMUIViewMediaTop::kTagDownload)) b->set_enabled(on);
}

void VmpUIViewMediaCenter::enableCollectButton(bool on) {
  for (int tag : {VMUIViewMediaTop::kTagFavourited, VMUIViewMediaTop::kTagFavourite})
    if (auto b = getButton(tag)) b->set_enabled(on);
}

void VmpUIViewMediaCenter::enalbeButton(bool on) {
  enableDownloadButton(on);
  enableCollectButton(on);
}

void VmpUIViewMediaCenter::hiddenButton(bool hidden) {
  // Sets all three alike and does not choose between the favourites; that choice belongs to
  // setButtonImg.
  for (int tag : {VMUIViewMediaTop::kTagFavourited, VMUIViewMediaTop::kTagFavourite, VMUIViewMediaTop::kTagDownload})
    if (auto b = getButton(tag)) b->set_hidden(hidden);
}

void VmpUIViewMediaCenter::setButtonImg(bool collected) {
  if (auto b = getButton(VMUIViewMediaTop::kTagFavourited)) b->set_hidden(!collected);
  if (auto b = getButton(VMUIViewMediaTop::kTagFavourite)) b->set_hidden(collected);
}

/*
 * Builds the controls that lie over a pre-roll ad and places them for the small player or full
 * screen. make() fills the layer through loadUI, where most frames matter only for their size;
 * showSmallView then works out positions from the current bounds. It must run again after the
 * layer's size or the click area changes, because setClickArea only stores the text.
 */
#include "app/UI/Player/VmpPreAdvtUIView.h"

#include "app/UI/Player/VmpAdPictures.h"
#include "app/Utility/VmpUtility_AdvtClickArea.h"
#include "platform/ui/ImageView.h"

#include <vector>

namespace pui = platform::ui;

namespace {

const pui::Color kBlurColour = pui::Color::rgba(44 / 255.0, 44 / 255.0, 44 / 255.0, 0.75);

std::shared_ptr<pui::View> square(double side) {
  auto v = std::make_shared<pui::View>(pui::Rect{0, 0, side, side});
  VmpBlurView::setBlurBackground(kBlurColour, *v);
  return v;
}

// Centres the picture at its own size by insets: one 20 wide in a 46 button gets 13 on the left
// and right. The insets come from the normal picture alone, so a pressed picture should have the
// same size.
std::shared_ptr<pui::Button> pictureButton(double side, const char* name, const char* pressed,
                                           const char* id) {
  auto b = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  b->set_frame({0, 0, side, side});
  b->set_identifier(id);
  if (auto image = VmpAdPictures::named(name)) {
    b->set_image(image);
    const double dy = (side - image->height()) / 2, dx = (side - image->width()) / 2;
    b->set_image_edge_insets({dy, dx, dy, dx});
  }
  if (pressed != nullptr)
    b->set_image(VmpAdPictures::named(pressed), pui::ControlState::kHighlighted);
  return b;
}

// The ad's clickable area in `bounds`, read as every ad view reads it.
pui::Rect clickRect(const pui::Rect& bounds, const std::string& area) {
  const VmpRect r = VmpUtility_AdvtClickArea::calculateByFrame(
      VmpRect{{bounds.origin.x, bounds.origin.y}, {bounds.size.width, bounds.size.height}}, area);
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

// Use this rather than the constructor: a layer made directly has null child views, which
// showSmallView would dereference.
std::shared_ptr<VmpPreAdvtUIView> VmpPreAdvtUIView::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpPreAdvtUIView>(frame);
  v->loadUI();
  return v;
}

void VmpPreAdvtUIView::loadUI() {
  set_identifier(kIdentifier);
  set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);

  // Added first, so that the controls added later lie above it and keep their own taps. Its frame
  // stays empty until showSmallView sets it.
  clickView = std::make_shared<pui::View>(pui::Rect{});
  clickView->set_identifier("adClickArea");
  clickGesture = std::make_shared<pui::TapGestureRecognizer>();
  clickGesture->set_number_of_taps_required(1);
  clickGesture->set_number_of_touches_required(1);
  clickView->add_gesture_recognizer(clickGesture);
  add_subview(clickView);

  backSquare = square(46);
  backSquare->set_frame({0, 20, 46, 46});
  backBtn = pictureButton(46, "pui_backbtn_b", nullptr, "backBtn");
  backSquare->add_subview(backBtn);
  add_subview(backSquare);

  // Both sound buttons fill the same square and neither is hidden here; which one shows is left to
  // the owner.
  auto soundSquare = square(46);
  soundBtn = pictureButton(46, "pui_advt_sound", nullptr, "adSoundBtn");
  soundBtn_no = pictureButton(46, "pui_advt_nosound", nullptr, "adNoSoundBtn");
  soundSquare->add_subview(soundBtn);
  soundSquare->add_subview(soundBtn_no);
  auto countSquare = square(46);
  countDownLabel = std::make_shared<pui::Label>(pui::Rect{0, 0, 46, 46});
  countDownLabel->set_identifier("adCountDown");
  countDownLabel->set_text_alignment(pui::TextAlignment::kCenter);
  countDownLabel->set_text_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  countDownLabel->set_font(pui::Font::system(16));
  countSquare->add_subview(countDownLabel);
  // 94 is two squares of 46 and the gap of 2; showSmallView relies on the same width.
  counterRow = std::make_shared<VmpStackLayout>(pui::Rect{0, 0, 94, 46});
  counterRow->isAlignTail = true;
  counterRow->gap = 2;
  counterRow->addChild(soundSquare);
  counterRow->addChild(countSquare);
  add_subview(counterRow);

  detailView = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  detailView->set_frame({0, 0, 130, 54});
  detailView->set_identifier("adDetailBtn");
  VmpBlurView::setBlurBackground(kBlurColour, *detailView);
  detailLabel = std::make_shared<pui::Label>(pui::Rect{12, 0, 80, 54});
  detailLabel->set_text_color(pui::Color::white());
  detailLabel->set_font(pui::Font::system(20));
  detailLabel->set_text_alignment(pui::TextAlignment::kCenter);
  detailLabel->set_autoresizing_mask(pui::Autoresizing::kFlexibleHeight);
  detailLabel->set_user_interaction_enabled(false);
  detailView->add_subview(detailLabel);
  auto arrow = std::make_shared<pui::ImageView>(pui::Rect{97, 15, 16, 24},
                                                VmpAdPictures::named("pui_advt_detailbtn"));
  // The 24-high arrow has 15 above and below; flexible margins keep it centred when showSmallView
  // makes the button 70 high, with 23 on each side.
  arrow->set_autoresizing_mask(pui::Autoresizing::kFlexibleTopMargin |
                               pui::Autoresizing::kFlexibleBottomMargin);
  arrow->set_user_interaction_enabled(false);
  detailView->add_subview(arrow);
  add_subview(detailView);

  zoomInSquare = square(54);
  zoomInBtn = pictureButton(54, "pui_zoominbtn", "pui_zoominbtn_press", "zoomInBtn");
  zoomInSquare->add_subview(zoomInBtn);
  add_subview(zoomInSquare);
  zoomOutSquare = square(70);
  zoomOutBtn = pictureButton(70, "pui_zoomoutbtn", "pui_zoomoutbtn_press", "zoomOutBtn");
  zoomOutSquare->add_subview(zoomOutBtn);
  zoomOutSquare->set_hidden(true);
  add_subview(zoomOutSquare);
}

// Centres by the button's present frame, so the button needs its size first. Without a picture
// there is nothing to measure and the old insets stay.
void VmpPreAdvtUIView::setButtonImage(pui::Button& button, bool haveSound) {
  auto image = VmpAdPictures::named(haveSound ? "pui_advt_sound" : "pui_advt_nosound");
  button.set_image(image);
  if (!image) return;
  const double dy = (button.frame().size.height - image->height()) / 2;
  const double dx = (button.frame().size.width - image->width()) / 2;
  button.set_image_edge_insets({dy, dx, dy, dx});
}

// In full screen on a 1024 by 768 layer, z is 70 and right is 952, so the details button spans x
// 822 to 952 and ends 2 points before the small-screen button at 954.
void VmpPreAdvtUIView::showSmallView(bool small) {
  m_small = small;
  const double w = bounds().size.width, h = bounds().size.height;
  const double z = small ? 54 : 70;
  zoomInSquare->set_frame({w - 54, h - 54, 54, 54});
  zoomOutSquare->set_frame({w - 70, h - 70, 70, 70});
  const double right = w - z - 2;
  detailView->set_frame({right - 130, h - z, 130, z});
  counterRow->setFrame({w - 94, small ? 0.0 : 20.0, 94, 46});
  clickView->set_frame(clickRect(bounds(), m_clickArea));
  zoomInSquare->set_hidden(!small);
  zoomOutSquare->set_hidden(small);
  backSquare->set_hidden(small);
}

/*
 * Builds the views that the download tiles share and keeps the download button's picture in step
 * with a pause flag. build creates the views from back to front, so the order of the add_subview
 * calls decides what covers what and which button gets a tap. The three buttons only forward to
 * the callbacks onPicture, onDownloadButton and onDelete, which are filled in from outside. build
 * must run before setTileName or showPauseImage, as both use the buttons it makes.
 */
#include "app/UI/Download/VmpDownloadTile.h"

#include "app/UI/Widgets/VmpIVOImageView.h"
#include "app/UI/Widgets/VmpImageNamed.h"

namespace pui = platform::ui;

namespace {

// Maps a 0 to 255 level to the 0 to 1 range; 85 becomes about 0.33.
pui::Color grey(int v) { return pui::Color::white(v / 255.0); }

std::shared_ptr<pui::Label> label(const pui::Rect& frame, const pui::Font& font,
                                  const pui::Color& color,
                                  pui::TextAlignment alignment = pui::TextAlignment::kLeft) {
  auto l = std::make_shared<pui::Label>(frame, "");
  l->set_font(font);
  l->set_text_color(color);
  l->set_text_alignment(alignment);
  // Labels lie over or near the buttons and must not take their taps.
  l->set_user_interaction_enabled(false);
  return l;
}

} // namespace

VmpDownloadTile::VmpDownloadTile(pui::Point origin)
    : pui::View(pui::Rect{origin.x, origin.y, kWidth, kHeight}) {}

void VmpDownloadTile::build() {
  imgView = std::make_shared<VmpIVOImageView>(pui::Rect{0, 10, kWidth, 128},
                                              VmpImageNamed("227-128.png"));
  imgView->set_user_interaction_enabled(false);
  add_subview(imgView);
  maskView = std::make_shared<pui::View>(pui::Rect{0, 10, kWidth, 128});
  maskView->set_background_color(pui::Color::rgba(0, 0, 0, 0.2));
  maskView->set_user_interaction_enabled(false);
  add_subview(maskView);
  // The strip ends where the picture does: 10 + 109 + 19 = 138 = 10 + 128.
  speedStrip = std::make_shared<pui::View>(pui::Rect{0, 10 + 109, kWidth, 19});
  speedStrip->set_background_color(pui::Color::rgba(0, 0, 0, 0.6));
  speedStrip->set_user_interaction_enabled(false);
  add_subview(speedStrip);
  speedLabel =
      label({6, 10 + 112, kWidth, 16}, pui::Font("HelveticaNeue", 13), pui::Color::white());
  add_subview(speedLabel);
  playLabel = label({78, 10 + 44, 70, 60}, pui::Font::bold_system(16), pui::Color::white(),
                    pui::TextAlignment::kCenter);
  playLabel->set_number_of_lines(0);
  add_subview(playLabel);
  // The picture and its mask answer taps as one button over them.
  imgBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  imgBtn->set_frame({0, 10, kWidth, 128});
  // The callback is looked up at the tap, so it may be set after build, and an empty one is
  // skipped.
  imgBtn->add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    if (onPicture) onPicture();
  });
  add_subview(imgBtn);
  // Spans 136 to 139, so it covers the picture's last two points and must be added after it.
  progressView = VMProgressBarView::make({0, 136, kWidth, 3}, pui::Color::black(),
                                         pui::Color::rgba(249 / 255.0, 100 / 255.0, 0));
  add_subview(progressView);
  nameLabel = label({0, 147, kWidth, 15}, pui::Font("HelveticaNeue", 15), grey(85));
  nameLabel->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  add_subview(nameLabel);
  taskSize = label({0, 171, kWidth, 15}, pui::Font("HelveticaNeue", 15), grey(153));
  taskSize->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  add_subview(taskSize);
  downloadBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  // Overlaps the picture button and is therefore added after it. The insets leave a 30 by 30
  // picture inside the 44 point touch area, whose right edge, 231, passes the tile's 227.
  downloadBtn->set_frame({187, 76, 44, 44});
  downloadBtn->set_image_edge_insets({7, 7, 7, 7});
  downloadBtn->add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    if (onDownloadButton) onDownloadButton();
  });
  add_subview(downloadBtn);
  deleteBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  // Starts outside the tile's top left corner and reaches x 73 and y 83, over the picture. In edit
  // mode it has to win taps there, so it is added after imgBtn.
  deleteBtn->set_frame({-15, -5, 88, 88});
  deleteBtn->set_image(VmpImageNamed("delete_img.png"));
  deleteBtn->set_image(VmpImageNamed("delete_img_press.png"), pui::ControlState::kHighlighted);
  deleteBtn->set_hidden(true);
  deleteBtn->add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    if (onDelete) onDelete();
  });
  add_subview(deleteBtn);
  // Needs downloadBtn, and gives a new tile the start picture before any state is known.
  showPauseImage(false);
}

void VmpDownloadTile::setTileName(const std::string& name) {
  imgBtn->set_identifier("download:" + name);
  downloadBtn->set_identifier("downloadBtn:" + name);
  deleteBtn->set_identifier("delete:" + name);
}

void VmpDownloadTile::showPauseImage(bool pause) {
  m_showsPause = pause;
  auto normal = VmpImageNamed(std::string(pause ? kPauseImage : kStartImage) + ".png");
  downloadBtn->set_image(normal);
  // The highlighted picture is set in both cases; otherwise the pressed pause picture would remain
  // after a switch back to start.
  downloadBtn->set_image(pause ? VmpImageNamed(std::string(kPausePressedImage) + ".png") : normal,
                         pui::ControlState::kHighlighted);
  // Without the bundle's pictures the button still says what it does.
  downloadBtn->set_title(normal ? "" : (pause ? "暂停" : "开始"));
  downloadBtn->set_title_color(pui::Color::white());
}

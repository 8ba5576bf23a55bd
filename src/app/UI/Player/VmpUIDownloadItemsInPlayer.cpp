/*
 * Builds, fills and toggles the two kinds of item that let a viewer choose episodes to download.
 * Each make() calls build() for the shared pictures and the tap, adds its own labels and then
 * resets the item to blank. refreshWithIndex() clears the item, looks the entry up and hands its
 * number and name to the subclass's refreshWithNum(), which ends in updateState(). A tap on an
 * episode without a download flips isSelected in the shared entity, repaints and posts a
 * notification. As the choice is not kept in the view, refilling an item shows it again.
 */
#include "app/UI/Player/VmpUIDownloadItemsInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpEpisodeLabelLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pui = platform::ui;

namespace {

const pui::Color kUiDownloadItemsInPlayerText =
    pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kUiDownloadItemsInPlayerChosen = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

std::string ui_download_items_in_player_text(const std::optional<std::string>& s) {
  return s.value_or("");
}

std::shared_ptr<pui::ImageView> picture(std::shared_ptr<const pui::Image> image) {
  auto v = std::make_shared<pui::ImageView>(pui::Rect{}, std::move(image));
  v->set_content_mode(pui::ContentMode::kScaleToFill);
  v->set_user_interaction_enabled(false);
  return v;
}

std::shared_ptr<pui::ImageView> picture(const std::string& name) {
  return picture(VmpEpisodePanelPictures::named(name));
}

// Natural size of the view's picture, or 0 x 0 when it has none, so that a missing picture leads
// to an empty frame and not to a null dereference.
pui::Size sizeOf(const pui::ImageView& v) {
  const auto& image = v.image();
  return image
             ? pui::Size{static_cast<double>(image->width()), static_cast<double>(image->height())}
             : pui::Size{};
}

std::shared_ptr<pui::Label> textLabel(const pui::Rect& frame, const pui::Font& font) {
  auto l = std::make_shared<pui::Label>(frame, "");
  l->set_font(font);
  l->set_text_color(kUiDownloadItemsInPlayerText);
  l->set_background_color(pui::Color::clear());
  l->set_user_interaction_enabled(false);
  return l;
}

} // namespace

// Called from make() once a shared_ptr holds the item, because addTap() takes a weak pointer to
// it. The two marks are only created here; each subclass adds them after its labels so that they
// lie on top.
void VmpUIDownloadItemInPlayer::build() {
  const pui::Rect b = bounds();
  normalBackground = picture(VmpEpisodePanelPictures::capped("player_episode_cell_normal", {2, 10, 2, 10}));
  normalBackground->set_frame(b);
  selectedBackground = picture(VmpEpisodePanelPictures::capped("player_episode_cell_selected", {2, 10, 2, 10}));
  selectedBackground->set_frame(b);
  add_subview(selectedBackground);
  add_subview(normalBackground);
  selectImage = picture("player_download_selected");
  alreadyDownload = picture("player_already_download");
  addTap();
}

// Returns the item to the look of an unchosen episode. updateState() does nothing without an
// episode, so a trailer or an empty slot keeps exactly this look. setTextColor() writes to the
// subclass's labels, which must therefore exist before the first call.
void VmpUIDownloadItemInPlayer::reset() {
  episode.reset();
  prevue.reset();
  index = -1;
  set_identifier("");
  selectImage->set_hidden(true);
  alreadyDownload->set_hidden(true);
  selectedBackground->set_hidden(true);
  normalBackground->set_hidden(false);
  setTextColor(kUiDownloadItemsInPlayerText);
}

void VmpUIDownloadItemInPlayer::refreshWithIndex(long i) {
  reset();
  const auto entry = VmpEpisodeEntry::at(i);
  // A negative index means there is no entry at i, and the item stays blank. Past this point one
  // of episode and prevue is set, so prevue may be read whenever episode is null.
  if (entry.index < 0) return;
  episode = entry.episode;
  prevue = entry.prevue;
  index = entry.index;
  const auto& num = episode ? episode->num : prevue->num;
  set_identifier("dlEpisode:" + ui_download_items_in_player_text(num));
  refreshWithNum(ui_download_items_in_player_text(num),
                 ui_download_items_in_player_text(episode ? episode->name : prevue->name));
}

void VmpUIDownloadItemInPlayer::updateState() {
  if (!episode) return;
  // The background follows the chosen mark, while the orange text needs an episode that is chosen
  // and not downloaded. With both flags set, both marks show on the selected background and the
  // text stays grey.
  alreadyDownload->set_hidden(!episode->isDownload);
  selectImage->set_hidden(!episode->isSelected);
  selectedBackground->set_hidden(selectImage->hidden());
  normalBackground->set_hidden(!selectImage->hidden());
  setTextColor(episode->isSelected && !episode->isDownload ? kUiDownloadItemsInPlayerChosen
                                                           : kUiDownloadItemsInPlayerText);
}

void VmpUIDownloadItemInPlayer::onClicked() {
  if (episode) {
    // Leaves before the post as well: a tap on a downloaded episode changes nothing and notifies
    // nobody.
    if (episode->isDownload) return;
    episode->isSelected = !episode->isSelected;
    updateState();
  }
  // Posted after the flag has changed, so an observer that reads the chosen episodes finds the new
  // state.
  platform::foundation::NotificationCenter::default_center().post(kCellSelected);
}

// ---- grid

std::shared_ptr<VmpUIDownloadGridItemInPlayer>
VmpUIDownloadGridItemInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIDownloadGridItemInPlayer>(frame);
  v->build();
  const pui::Rect b = v->bounds();
  v->label = textLabel(b, pui::Font::system(18));
  v->label->set_text_alignment(pui::TextAlignment::kCenter);
  v->add_subview(v->label);
  v->prevueImage = picture("player_prevue");
  const pui::Size p = sizeOf(*v->prevueImage);
  v->prevueImage->set_frame({b.size.width - p.width, 0, p.width, p.height});
  v->add_subview(v->prevueImage);
  // Both marks in the bottom right corner, at the chosen mark's size.
  const pui::Size m = sizeOf(*v->selectImage);
  for (const auto& mark : {v->selectImage, v->alreadyDownload}) {
    mark->set_frame({b.size.width - m.width, b.size.height - m.height, m.width, m.height});
    v->add_subview(mark);
  }
  // Comes last because reset() writes to the label and pictures made above.
  v->reset();
  return v;
}

void VmpUIDownloadGridItemInPlayer::reset() {
  VmpUIDownloadItemInPlayer::reset();
  label->set_text("");
  prevueImage->set_hidden(true);
}

void VmpUIDownloadGridItemInPlayer::refreshWithNum(const std::string& num, const std::string&) {
  label->set_text(num);
  prevueImage->set_hidden(!prevue);
  updateState();
}

void VmpUIDownloadGridItemInPlayer::setTextColor(const pui::Color& c) { label->set_text_color(c); }

// ---- list

std::shared_ptr<VmpUIDownloadListItemInPlayer>
VmpUIDownloadListItemInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIDownloadListItemInPlayer>(frame);
  v->build();
  const double w = v->bounds().size.width;
  // At 293 points wide the title is 233 wide and ends at 249, which leaves 44 points for the
  // marks.
  v->labelName = textLabel({16, 15, w - 60, 16}, pui::Font("HelveticaNeue", 16));
  v->add_subview(v->labelName);
  v->labelDesc = textLabel({16, 15 + 16 + 10, w - 60, 16}, pui::Font("HelveticaNeue", 16));
  v->add_subview(v->labelDesc);
  v->add_subview(v->selectImage);
  v->add_subview(v->alreadyDownload);
  v->reset();
  v->placeMarks();
  return v;
}

void VmpUIDownloadListItemInPlayer::reset() {
  VmpUIDownloadItemInPlayer::reset();
  labelName->set_text("");
  labelDesc->set_text("");
}

void VmpUIDownloadListItemInPlayer::placeMarks() {
  // 8 points right of the title, centred in the item's height.
  const pui::Size m = sizeOf(*selectImage);
  const pui::Rect t = labelName->frame();
  // For a title of width 233 at 16, x is 16 + 233 + 8 = 257. Both marks share this place, so they
  // must be placed again whenever the title's frame or the item's height changes.
  const double x = t.origin.x + t.size.width + 8, y = (bounds().size.height - m.height) / 2;
  selectImage->set_frame({x, y, m.width, m.height});
  alreadyDownload->set_frame({x, y, m.width, m.height});
}

void VmpUIDownloadListItemInPlayer::refreshWithNum(const std::string& num,
                                                   const std::string& name) {
  // The returned height becomes the item's height. The frame must take it before placeMarks(),
  // which centres the marks in bounds(); the backgrounds were sized once in build() and need the
  // new height too.
  const double h = VmpEpisodeLabelLayout::fillLabels(*labelName, *labelDesc, num, name);
  pui::Rect f = frame();
  f.size.height = h;
  set_frame(f);
  normalBackground->set_frame({0, 0, f.size.width, h});
  selectedBackground->set_frame({0, 0, f.size.width, h});
  placeMarks();
  updateState();
}

void VmpUIDownloadListItemInPlayer::setTextColor(const pui::Color& c) {
  labelName->set_text_color(c);
  labelDesc->set_text_color(c);
}

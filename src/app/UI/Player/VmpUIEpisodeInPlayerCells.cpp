/*
 * Supplies the rows, cells and tappable items of the player's episode table, for both playing and
 * downloading. Entries share one numbering, episodes first and trailers after them, which
 * VmpEpisodeEntry::at() turns into a position within the entry's own list. The data source picks a
 * cell by section and template, the cell refreshes its items, and each item resets itself, loads
 * its entry and marks itself if it is playing. Taps go back to the page's model, which is looked
 * up anew each time. Row counts, heights and cell contents must follow the same numbering and
 * template.
 */
#include "app/UI/Player/VmpUIEpisodeInPlayerCells.h"

#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpEpisodeLabelLayout.h"
#include "app/UI/Player/VmpUIDownloadItemsInPlayer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace pui = platform::ui;

namespace {

const pui::Color kText = pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kPlayingText = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const pui::Color kPlayingGrid = pui::Color::rgba(245 / 255.0, 100 / 255.0, 32 / 255.0);

std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

// Null once the page is gone; the helpers below turn that into an empty list or a count of 0.
std::shared_ptr<VmpPlayerEpisodeModel> model() { return VmpPlayerEpisodeModel::current().lock(); }

std::shared_ptr<VmpEntityMediaEpisodes> episodesList() {
  auto m = model();
  return m ? m->mediaEpisodes() : nullptr;
}

// Null for a missing list or an index outside it, so callers can pass a model's index, including
// -1, without checking it first.
template <class T> std::shared_ptr<T> safeAt(const VMEntityList<T>& list, long i) {
  if (!list || i < 0 || static_cast<std::size_t>(i) >= list->size()) return nullptr;
  return (*list)[static_cast<std::size_t>(i)];
}

template <class T> long countOf(const VMEntityList<T>& list) {
  return list ? static_cast<long>(list->size()) : 0;
}

// Empty when there is no list or no template, which matches neither "grid" nor "list" and so
// yields no episode rows.
std::string templateOf() {
  auto list = episodesList();
  return list ? text(list->mediaTemplate) : std::string();
}

// The clip at position r of the model's own clip list. Clips are not part of the numbering shared
// by episodes and trailers.
std::shared_ptr<VmpEntityVideoBaseInfo> clipAt(long r) {
  auto m = model();
  auto advance = m ? m->mediaAdvance() : nullptr;
  if (!advance || !advance->videos || r < 0 ||
      static_cast<std::size_t>(r) >= advance->videos->size())
    return nullptr;
  return (*advance->videos)[static_cast<std::size_t>(r)];
}

long clipCount() {
  auto m = model();
  auto advance = m ? m->mediaAdvance() : nullptr;
  return advance && advance->videos ? static_cast<long>(advance->videos->size()) : 0;
}

std::shared_ptr<pui::ImageView> imageView(const pui::Rect& frame, std::shared_ptr<const pui::Image> image) {
  auto v = std::make_shared<pui::ImageView>(frame, std::move(image));
  v->set_content_mode(pui::ContentMode::kScaleToFill);
  v->set_user_interaction_enabled(false);
  return v;
}

std::shared_ptr<pui::ImageView> imageView(const pui::Rect& frame, const std::string& name) {
  return imageView(frame, VmpEpisodePanelPictures::named(name));
}

// The row pictures keep their edges when filling a row of any size.
std::shared_ptr<const pui::Image> rowPicture(const std::string& name) {
  return VmpEpisodePanelPictures::stretched(name, 2, 2);
}

// The label class is a parameter because the grid item needs VmpCustomUILabel for its vertical
// alignment; the other items use a plain label.
template <class L = pui::Label>
std::shared_ptr<L> textLabel(const pui::Rect& frame, const pui::Font& font) {
  auto l = std::make_shared<L>(frame);
  l->set_font(font);
  l->set_text_color(kText);
  l->set_background_color(pui::Color::clear());
  l->set_user_interaction_enabled(false);
  return l;
}

// The natural-size picture in the top right corner of `bounds`.
pui::Rect topRight(const pui::ImageView& v, const pui::Rect& bounds) {
  // Without a picture the size is 0 x 0 and the frame is empty, placed at the right edge.
  const auto& image = v.image();
  const double w = image ? image->width() : 0, h = image ? image->height() : 0;
  return {bounds.size.width - w, 0, w, h};
}

} // namespace

std::shared_ptr<const pui::Image> VmpEpisodePanelPictures::named(const std::string& name) {
  return VmpPlayerPictures::named(name);
}

// Returns null when the named picture is missing, so the view simply has no image; stretched()
// does the same.
std::shared_ptr<const pui::Image> VmpEpisodePanelPictures::capped(const std::string& name,
                                                                  const pui::EdgeInsets& caps) {
  auto image = named(name);
  return image ? std::make_shared<const pui::Image>(image->resizable(caps)) : nullptr;
}

std::shared_ptr<const pui::Image> VmpEpisodePanelPictures::stretched(const std::string& name, int leftCap,
                                                                     int topCap) {
  auto image = named(name);
  return image ? std::make_shared<const pui::Image>(image->stretchable(leftCap, topCap)) : nullptr;
}

// Resolves a position in the joint numbering. With 10 episodes, e = 3 is episode 3 and e = 12 is
// trailer 2. The index is written only when an entry was found, and callers take a negative index
// to mean that nothing is there.
VmpEpisodeEntry VmpEpisodeEntry::at(long e) {
  VmpEpisodeEntry entry;
  auto list = episodesList();
  if (!list || e < 0) return entry;
  const long episodes = countOf(list->episodes);
  if (e < episodes) {
    entry.episode = safeAt(list->episodes, e);
    if (entry.episode) entry.index = e;
  } else {
    entry.prevue = safeAt(list->prevues, e - episodes);
    if (entry.prevue) entry.index = e - episodes;
  }
  return entry;
}

// ---- the episode panel's items

void VmpUIEpisodeItem::addTap() {
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->set_number_of_taps_required(1);
  tap->set_number_of_touches_required(1);
  // The view holds the recognizer and the recognizer holds this action, so a strong pointer here
  // would form a cycle and the item would never be freed. The item must already be owned by a
  // shared_ptr when addTap() runs.
  std::weak_ptr<VmpUIEpisodeItem> weak = self<VmpUIEpisodeItem>();
  tap->add_action([weak](pui::GestureRecognizer& g) {
    auto me = weak.lock();
    // Acts only on the ended state, so one tap gives one click even if the recognizer reports
    // other states.
    if (me && g.state() == pui::GestureState::kEnded) me->onClicked();
  });
  add_gesture_recognizer(tap);
}

// Drops the old entry so that a reused item can neither match the playing entry nor start it. With
// index at -1, changePlay() does nothing.
void VmpUIEpisodeCommonItemInPlayer::reset() {
  episode.reset();
  prevue.reset();
  mediaAdvance.reset();
  index = -1;
  set_identifier("");
}

// Expects the entry to be set already. With neither an episode nor a trailer the identifier stays
// as it was; clips set their own.
void VmpUIEpisodeCommonItemInPlayer::nameFor(const std::string& num) {
  if (episode)
    set_identifier("episode:" + num);
  else if (prevue)
    set_identifier("prevue:" + num);
}

// The playing type selects the list that the index refers to, and the entry found there is
// compared with this item's by id. An item of another kind never matches, even when its index is
// equal.
bool VmpUIEpisodeCommonItemInPlayer::isPlaying() const {
  auto m = model();
  if (!m) return false;
  const auto playing = m->playingEntry();
  const long i = playing.index;
  // Two missing ids do not count as equal; otherwise every entry without an id would be marked as
  // soon as one of them played.
  auto same = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
  };
  switch (playing.type) {
  case 3: {
    // The conditional produces a temporary copy of the list. safeAt() returns a shared pointer by
    // value, so the entry outlives that copy.
    auto other = safeAt(episodesList() ? episodesList()->episodes : std::nullopt, i);
    return episode && other && same(episode->episodeId, other->episodeId);
  }
  case 4: {
    auto other = safeAt(episodesList() ? episodesList()->prevues : std::nullopt, i);
    return prevue && other && same(prevue->videoId, other->videoId);
  }
  case 5: {
    auto other = clipAt(i);
    return mediaAdvance && other && same(mediaAdvance->videoId, other->videoId);
  }
  default:
    return false;
  }
}

void VmpUIEpisodeCommonItemInPlayer::onClicked() { changePlay(); }

// index counts within the entry's own list, as the model expects: with 10 episodes, the item at
// joint position 12 starts trailer 2.
void VmpUIEpisodeCommonItemInPlayer::changePlay() {
  auto m = model();
  if (!m || index < 0) return;
  if (episode)
    m->changePlay(index);
  else if (prevue)
    m->startPlayMediaPrev(index);
  else if (mediaAdvance)
    m->startPlayMediaAdvance(index);
}

// Background, label and trailer mark are added in this order, so the number lies over the picture
// and the mark over both. The label covers the whole item, which lets updateState() paint the
// playing square through the label's background.
std::shared_ptr<VmpUIEpisodeGridItemInPlayer>
VmpUIEpisodeGridItemInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIEpisodeGridItemInPlayer>(frame);
  const pui::Rect b{0, 0, frame.size.width, frame.size.height};
  v->normalBackground = imageView(b, VmpEpisodePanelPictures::capped("player_episode_cell_normal", {2, 10, 2, 10}));
  v->add_subview(v->normalBackground);
  v->label = textLabel<VmpCustomUILabel>(b, pui::Font::system(18));
  v->label->set_text_alignment(pui::TextAlignment::kCenter);
  v->label->setVerticalAlignment(1);
  v->label->set_number_of_lines(1);
  v->add_subview(v->label);
  v->prevueImage = imageView({}, "player_prevue");
  // Placed in a second step because the frame depends on the size of the loaded picture.
  v->prevueImage->set_frame(topRight(*v->prevueImage, b));
  v->prevueImage->set_hidden(true);
  v->add_subview(v->prevueImage);
  v->addTap();
  return v;
}

// Undoes everything updateState() may have set. That method only switches the playing look on, so
// a reused item would stay marked without this.
void VmpUIEpisodeGridItemInPlayer::reset() {
  VmpUIEpisodeCommonItemInPlayer::reset();
  prevueImage->set_hidden(true);
  normalBackground->set_hidden(false);
  label->set_background_color(pui::Color::clear());
  label->set_text_color(kText);
  label->set_text("");
}

void VmpUIEpisodeGridItemInPlayer::refreshWithIndex(long e) {
  reset();
  const auto entry = VmpEpisodeEntry::at(e);
  // No entry: the item stays blank. Below this line either episode or prevue is set.
  if (entry.index < 0) return;
  episode = entry.episode;
  prevue = entry.prevue;
  index = entry.index;
  const std::string num = text(episode ? episode->num : prevue->num);
  label->set_text(num);
  prevueImage->set_hidden(!prevue);
  nameFor(num);
  updateState();
}

void VmpUIEpisodeGridItemInPlayer::updateState() {
  if (!isPlaying()) return;
  // The orange square alone marks it; the number keeps its colour.
  normalBackground->set_hidden(true);
  label->set_background_color(kPlayingGrid);
}

// The first frame of the dot suits the 45-point height from createEpisodeItem(): (45 - 7) / 2 =
// 19. refreshWithNum() recomputes it for the real height.
std::shared_ptr<VmpUIEpisodeListItemInPlayer>
VmpUIEpisodeListItemInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIEpisodeListItemInPlayer>(frame);
  const double w = frame.size.width;
  v->button = imageView({0, 0, w, frame.size.height}, rowPicture("episode_movie"));
  v->add_subview(v->button);
  const auto labels = VmpEpisodeLabelLayout::forWidth(w);
  v->labelName = textLabel(labels.name, labels.font);
  v->add_subview(v->labelName);
  v->labelDesc = textLabel(labels.desc, labels.font);
  v->add_subview(v->labelDesc);
  v->selectedimage = imageView({16, 19, 7, 7}, "episode_select");
  v->add_subview(v->selectedimage);
  v->prevueImage = imageView({}, "player_prevue");
  v->add_subview(v->prevueImage);
  // Needs all the subviews above, since reset() writes to each of them.
  v->reset();
  v->addTap();
  return v;
}

void VmpUIEpisodeListItemInPlayer::reset() {
  VmpUIEpisodeCommonItemInPlayer::reset();
  selectedimage->set_hidden(true);
  prevueImage->set_hidden(true);
  button->set_image(rowPicture("episode_movie"));
  labelName->set_text_color(kText);
  labelDesc->set_text_color(kText);
  labelName->set_text("");
  labelDesc->set_text("");
}

void VmpUIEpisodeListItemInPlayer::refreshWithIndex(long e) {
  reset();
  const auto entry = VmpEpisodeEntry::at(e);
  if (entry.index < 0) return;
  episode = entry.episode;
  prevue = entry.prevue;
  index = entry.index;
  const auto& num = episode ? episode->num : prevue->num;
  nameFor(text(num));
  refreshWithNum(text(num), text(episode ? episode->name : prevue->name));
}

// Fills the labels and fits the item to the height they need. The frame is set before the trailer
// mark is placed, as topRight() reads bounds(). updateState() relies on the entry that
// refreshWithIndex() has stored.
void VmpUIEpisodeListItemInPlayer::refreshWithNum(const std::string& num, const std::string& name) {
  const double h = VmpEpisodeLabelLayout::fillLabels(*labelName, *labelDesc, num, name);
  pui::Rect f = frame();
  f.size.height = h;
  set_frame(f);
  button->set_frame({0, 0, f.size.width, h});
  selectedimage->set_frame({16, (h - 7) / 2, 7, 7});
  prevueImage->set_frame(topRight(*prevueImage, bounds()));
  updateState();
}

void VmpUIEpisodeListItemInPlayer::updateState() {
  if (isPlaying()) {
    selectedimage->set_hidden(false);
    labelName->set_text_color(kPlayingText);
    labelDesc->set_text_color(kPlayingText);
    button->set_image(rowPicture("player_episode_cell_selected.png"));
  }
  // Outside the condition because a trailer carries its mark whether it plays or not.
  prevueImage->set_hidden(!prevue);
}

std::shared_ptr<VmpUIEpisodeMediaAdvanceItemInPlayer>
VmpUIEpisodeMediaAdvanceItemInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUIEpisodeMediaAdvanceItemInPlayer>(frame);
  v->button = imageView({0, 0, frame.size.width, frame.size.height}, rowPicture("episode_movie"));
  v->add_subview(v->button);
  // 261 is the cell's 293 points less 16 on each side. The height is only a start value;
  // refreshWithIndex() sets it from the wrapped text.
  v->labelName = textLabel({16, 14, 261, 16}, pui::Font("HelveticaNeue", 16));
  v->labelName->set_number_of_lines(0);
  v->labelName->set_line_break_mode(pui::LineBreakMode::kCharWrap);
  v->add_subview(v->labelName);
  v->addTap();
  return v;
}

void VmpUIEpisodeMediaAdvanceItemInPlayer::reset() {
  VmpUIEpisodeCommonItemInPlayer::reset();
  button->set_image(rowPicture("episode_movie"));
  labelName->set_text_color(kText);
  labelName->set_text("");
}

namespace {
// Measures with a throwaway label whose width, font and wrapping equal those of labelName. They
// must be changed together, or the row height and the text drawn in it will disagree. The limit of
// 1e6 leaves the height practically unbounded.
double clipTextHeight(const std::string& name) {
  pui::Label measure(pui::Rect{0, 0, 261, 16}, name);
  measure.set_font(pui::Font("HelveticaNeue", 16));
  measure.set_number_of_lines(0);
  measure.set_line_break_mode(pui::LineBreakMode::kCharWrap);
  return measure.size_that_fits({261, 1e6}).height;
}
} // namespace

// Row height for a clip: the text, 14 points above and below it, and a gap of 20 under the item.
// Text 38 points high gives an item of 66 and a row of 86.
float VmpUIEpisodeMediaAdvanceItemInPlayer::getSize(const std::string& name) {
  return static_cast<float>(clipTextHeight(name) + 28 + 20);
}

void VmpUIEpisodeMediaAdvanceItemInPlayer::refreshWithIndex(long r) {
  reset();
  auto clip = clipAt(r);
  if (!clip) return;
  // The row is stored unchanged, as clips have a section of their own and need no offset.
  index = r;
  mediaAdvance = clip;
  set_identifier("advance:" + std::to_string(r));
  labelName->set_text(text(clip->name));
  const double t = clipTextHeight(labelName->text());
  pui::Rect l = labelName->frame();
  l.size.height = t;
  labelName->set_frame(l);
  pui::Rect f = frame();
  // Must stay equal to the height in getSize() less its gap of 20, or the item will not fit its
  // row.
  f.size.height = t + 28;
  set_frame(f);
  button->set_frame({0, 0, f.size.width, t + 28});
  updateState();
}

// Like the other items, this only adds the playing look and depends on reset() to have removed an
// earlier one.
void VmpUIEpisodeMediaAdvanceItemInPlayer::updateState() {
  if (!isPlaying()) return;
  labelName->set_text_color(kPlayingText);
  button->set_image(rowPicture("episode_movie_select"));
}

// ---- cells

VmpUIGridEpisodeInPlayerCell::VmpUIGridEpisodeInPlayerCell(bool download)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier),
      isDownLoad(download) {
  set_background_color(pui::Color::clear());
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
}

// The mode is fixed when the cell is built, since it decides the class of the buttons. The reuse
// identifier is the same for both modes, so one table must keep to one mode.
std::shared_ptr<VmpUIGridEpisodeInPlayerCell> VmpUIGridEpisodeInPlayerCell::make(bool isDownLoad) {
  auto cell = std::make_shared<VmpUIGridEpisodeInPlayerCell>(isDownLoad);
  cell->createGridButtons();
  return cell;
}

void VmpUIGridEpisodeInPlayerCell::createGridButtons() {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // A step of 61 is a 47-point item and a gap of 14. The fifth item starts at 244 and ends at
    // 291.
    const pui::Rect frame{61.0 * static_cast<double>(i), 0, 47, 47};
    if (isDownLoad)
      buttons[i] = VmpUIDownloadGridItemInPlayer::make(frame);
    else
      buttons[i] = VmpUIEpisodeGridItemInPlayer::make(frame);
    content_view()->add_subview(buttons[i]);
  }
}

void VmpUIGridEpisodeInPlayerCell::refreshCellWithRow(long r) {
  auto list = episodesList();
  const long episodes = list ? countOf(list->episodes) : 0;
  const long trailers = list ? countOf(list->prevues) : 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // With 12 episodes and 3 trailers, row 2 covers positions 10 to 14: two episodes, then the
    // three trailers. In download mode those last three are hidden.
    const long e = 5 * r + static_cast<long>(i);
    auto& item = buttons[i];
    if (e < episodes || (!isDownLoad && e < episodes + trailers)) {
      item->set_hidden(false);
      item->refreshWithIndex(e);
    } else {
      // The last row may be only partly filled. A hidden item is not refreshed and keeps its old
      // entry until the slot is used again.
      item->set_hidden(true);
    }
  }
}

VmpUIListEpisodeInPlayerCell::VmpUIListEpisodeInPlayerCell(bool download, bool advance)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault,
                         advance ? kMediaAdvanceReuseIdentifier : kReuseIdentifier),
      isDownload(download), isMediaAdvance(advance) {
  // The constructor picks a separate reuse identifier for clips because their item is of another
  // class; with a shared one, a recycled episode cell could turn up for a clip.
  set_background_color(pui::Color::clear());
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
}

std::shared_ptr<VmpUIListEpisodeInPlayerCell>
VmpUIListEpisodeInPlayerCell::make(bool isDownload, bool isMediaAdvance) {
  auto cell = std::make_shared<VmpUIListEpisodeInPlayerCell>(isDownload, isMediaAdvance);
  cell->createEpisodeItem();
  return cell;
}

// The download flag is tested first and wins if both are set. The height of 45 is provisional, as
// items take their own height when filled.
void VmpUIListEpisodeInPlayerCell::createEpisodeItem() {
  const pui::Rect frame{0, 0, 293, 45};
  if (isDownload)
    item = VmpUIDownloadListItemInPlayer::make(frame);
  else if (isMediaAdvance)
    item = VmpUIEpisodeMediaAdvanceItemInPlayer::make(frame);
  else
    item = VmpUIEpisodeListItemInPlayer::make(frame);
  content_view()->add_subview(item);
}

// ---- the table

long VmpUIEpisodeDataSourceInPlayer::episodeCellCount(long entries,
                                                      const std::string& mediaTemplate) {
  // Rounds up so that a remainder gets a row: 11 entries give 2.2, hence 3 rows, the last with one
  // entry. The 5 must match the number of buttons in a grid cell.
  if (mediaTemplate == "grid")
    return static_cast<long>(std::ceil(static_cast<float>(entries) / 5.0f));
  if (mediaTemplate == "list") return entries;
  return 0;
}

long VmpUIEpisodeDataSourceInPlayer::episodeCellCount() const {
  auto list = episodesList();
  if (!list) return 0;
  // Trailers cannot be downloaded and are left out, which agrees with the slots
  // refreshCellWithRow() hides.
  const long n = countOf(list->episodes) + (isDownload ? 0 : countOf(list->prevues));
  return episodeCellCount(n, text(list->mediaTemplate));
}

int VmpUIEpisodeDataSourceInPlayer::number_of_sections(pui::TableView&) {
  if (isDownload) return 1;
  // Heading and clips come and go together, so the table has one section or three, never two.
  return clipCount() > 0 ? 3 : 1;
}

int VmpUIEpisodeDataSourceInPlayer::number_of_rows(pui::TableView&, int section) {
  switch (section) {
  case 0:
    return static_cast<int>(episodeCellCount());
  case 1:
    // The heading's row; it is reached only when number_of_sections() reports clips.
    return 1;
  case 2:
    return static_cast<int>(clipCount());
  default:
    return 0;
  }
}

double VmpUIEpisodeDataSourceInPlayer::height_for_row(pui::TableView&, const pui::IndexPath& ip) {
  if (ip.section == 1) return 33;
  if (ip.section == 2) {
    auto clip = clipAt(ip.row);
    return VmpUIEpisodeMediaAdvanceItemInPlayer::getSize(clip ? text(clip->name) : std::string());
  }
  if (templateOf() == "list") {
    const auto entry = VmpEpisodeEntry::at(ip.row);
    // The result is a temporary, kept alive by the const reference. An absent entry gives an empty
    // number.
    const auto& num = entry.episode  ? entry.episode->num
                      : entry.prevue ? entry.prevue->num
                                     : std::nullopt;
    // A date-style number puts the name on a second line, which takes 24 points more.
    return episode_num_is_date(num) ? 89 : 65;
  }
  // Grid row: the 47-point buttons and a gap of 17.
  return 64;
}

std::shared_ptr<pui::TableViewCell>
VmpUIEpisodeDataSourceInPlayer::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  // The heading's text never changes, so it is built once with the cell and a reused cell needs no
  // refill.
  if (ip.section == 1) {
    auto cell = table.dequeue_reusable_cell("preCellReuseIdentifier");
    if (!cell) {
      cell = std::make_shared<pui::TableViewCell>(pui::TableViewCellStyle::kDefault,
                                                  "preCellReuseIdentifier");
      cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
      auto heading = textLabel({0, 0, 100, 33}, pui::Font::system(13));
      heading->set_text(kHeading);
      heading->set_identifier("relatedVideosHeading");
      cell->content_view()->add_subview(heading);
    }
    cell->set_background_color(pui::Color::clear());
    return cell;
  }
  if (ip.section == 2) {
    auto cell = std::dynamic_pointer_cast<VmpUIListEpisodeInPlayerCell>(
        table.dequeue_reusable_cell(VmpUIListEpisodeInPlayerCell::kMediaAdvanceReuseIdentifier));
    // Covers both an empty reuse queue and a cell of another class, since the cast gives null for
    // either.
    if (!cell) cell = VmpUIListEpisodeInPlayerCell::make(false, true);
    cell->refreshCellWithRow(ip.row);
    return cell;
  }
  // Read afresh for each row; it has to be the template that the row count was based on, so a
  // change of list calls for a reload.
  const std::string tmpl = templateOf();
  if (tmpl == "grid") {
    auto cell = std::dynamic_pointer_cast<VmpUIGridEpisodeInPlayerCell>(
        table.dequeue_reusable_cell(VmpUIGridEpisodeInPlayerCell::kReuseIdentifier));
    if (!cell) cell = VmpUIGridEpisodeInPlayerCell::make(isDownload);
    cell->refreshCellWithRow(ip.row);
    return cell;
  }
  if (tmpl == "list") {
    auto cell = std::dynamic_pointer_cast<VmpUIListEpisodeInPlayerCell>(
        table.dequeue_reusable_cell(VmpUIListEpisodeInPlayerCell::kReuseIdentifier));
    if (!cell) cell = VmpUIListEpisodeInPlayerCell::make(isDownload, false);
    cell->refreshCellWithRow(ip.row);
    return cell;
  }
  return nullptr; // no rows for another template
}

// Maps the playing entry to its row, with no result in download mode or when nothing plays. The
// index is not checked against the lists, so the caller must compare the path with the table
// before scrolling.
std::optional<pui::IndexPath> VmpUIEpisodeDataSourceInPlayer::currentPlayIndexPath() const {
  auto m = model();
  if (isDownload || !m) return std::nullopt;
  const auto playing = m->playingEntry();
  const long i = playing.index;
  if (i < 0) return std::nullopt;
  auto list = episodesList();
  const long episodes = list ? countOf(list->episodes) : 0;
  const std::string tmpl = templateOf();
  switch (playing.type) {
  case 5:
    return pui::IndexPath{2, static_cast<int>(i)};
  case 4:
    // Trailers follow the episodes: with 12 episodes, trailer 1 is at position 13, which is row 2
    // of the grid or row 13 of the list.
    if (tmpl == "grid") return pui::IndexPath{0, static_cast<int>((episodes + i) / 5)};
    if (tmpl == "list") return pui::IndexPath{0, static_cast<int>(episodes + i)};
    return std::nullopt;
  case 3:
    // Five to a row: episode 7 is in row 1.
    if (tmpl == "grid") return pui::IndexPath{0, static_cast<int>(i / 5)};
    if (tmpl == "list") return pui::IndexPath{0, static_cast<int>(i)};
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

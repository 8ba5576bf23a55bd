/*
 * Builds the episode cells and fills them from the model's entities. Each create() makes the
 * object first and then adds or styles its subviews, so the drawing methods can rely on them. In a
 * grid row, loadIndex turns row and column into one running item index and hands it to a button's
 * loadData; a tap comes back through buttonClick, which reports that same index to the delegate.
 * In a list row the three setters all pass through fill, which reads the public flags, so the
 * owner sets those before the item. The layout overrides place the content view again after the
 * base class has laid it out.
 */
#include "app/UI/Media/VmpEpisodeCells.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Device.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cstdlib>

namespace pui = platform::ui;

namespace {

const pui::Color kEpisodeCellsOrange = pui::Color::rgba(247.0 / 255, 110.0 / 255, 0);
// Takes a grey level from 0 to 255 and scales it to the 0 to 1 range, so 85 becomes a third.
pui::Color grey(double g) { return pui::Color::white(g / 255); }

// Compares as a number, not as text, so "10.3.1" reads as 10.3 and ranks above 8, which a text
// comparison would get wrong. A version that does not start with a number reads as 0 and counts as
// older.
bool atLeastSystem8() { return std::atof(platform::foundation::Device::current().system_version().c_str()) >= 8.0; }

std::shared_ptr<pui::ImageView> picture(const std::string& name, const pui::Rect& frame) {
  auto v = std::make_shared<pui::ImageView>(frame, VmpImageNamed(name));
  return v;
}

// The trailer badge: 1.5 times its picture, in the top right corner.
std::shared_ptr<pui::ImageView> badge(double width) {
  // If the picture is missing, 20 by 12 serves as its size. In a button 55 wide that gives a badge
  // 30 by 18 starting at x 25. It starts hidden, and the code that draws an item decides whether
  // it shows.
  auto image = VmpImageNamed("player_prevue");
  const pui::Size s = image ? image->size() : pui::Size{20, 12};
  auto v = std::make_shared<pui::ImageView>(pui::Rect{width - 1.5 * s.width, 0, 1.5 * s.width, 1.5 * s.height}, image);
  v->set_hidden(true);
  return v;
}

} // namespace

// ---- the grid button ----

std::shared_ptr<VMEpisodeButton> VMEpisodeButton::create(const pui::Rect& frame) {
  auto v = std::shared_ptr<VMEpisodeButton>(new VMEpisodeButton(frame));
  const double w = frame.size.width, h = frame.size.height;
  v->m_button = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  v->m_button->set_frame({0, 0, w, h});
  v->m_button->set_font(pui::Font("HelveticaNeue", 18));
  v->m_button->set_exclusive_touch(true);
  v->add_subview(v->m_button);
  // The mark is 16 by 12 and ends 10 points short of the right and bottom edges: in a button 65
  // wide it starts at x 39 and y 43.
  v->m_downloadimage = picture("download_disable", {w - 26, h - 22, 16, 12});
  v->m_downloadimage->set_hidden(true);
  v->m_button->add_subview(v->m_downloadimage);
  v->m_prevueImage = badge(w);
  v->m_button->add_subview(v->m_prevueImage);
  // The view owns the button, and the button or the recognizer keeps the action. A strong pointer
  // in the action would close that circle and keep the view alive for good.
  std::weak_ptr<VMEpisodeButton> weak = v;
  if (atLeastSystem8()) {
    // From system 8 on the view takes the tap, not the button.
    v->m_button->set_user_interaction_enabled(false);
    auto tap = std::make_shared<pui::TapGestureRecognizer>();
    tap->add_action([weak](pui::GestureRecognizer& g) {
      // A recognizer may report several states for one touch; acting on the ended state alone
      // gives one click per tap.
      if (g.state() != pui::GestureState::kEnded) return;
      if (auto self = weak.lock()) self->buttonClick();
    });
    v->add_gesture_recognizer(tap);
  } else {
    v->m_button->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
      if (auto self = weak.lock()) self->buttonClick();
    });
  }
  return v;
}

// The suffix tells where the button lies in the grid: none for the top left corner, "_t" for the
// rest of the first column, "_l" for the rest of the first row, "_lt" elsewhere. An enabled
// episode at row 2, column 0 gives "episode_normal_t"; a disabled download at row 0, column 3
// gives "download_bg_disable_l".
std::string VMEpisodeButton::backgroundName(bool download, bool enable, long row, long col) {
  std::string name = download ? "download_" : "episode_";
  name += enable ? "normal" : (download ? "bg_disable" : "disable");
  if (row == 0 && col == 0) return name;
  if (col == 0) return name + "_t";
  if (row == 0) return name + "_l";
  return name + "_lt";
}

// Draws the button afresh for a reused row. `enable` is only remembered and shown through the
// background; the inner button stays enabled, and it is buttonClick that ignores taps on a
// disabled item.
void VMEpisodeButton::loadData(bool hasItem, const std::string& title, int episodeIndex, bool enable, bool selected,
                               bool isdownload, long rowId, long colId, bool isPrevue) {
  m_index = episodeIndex;
  m_isdownload = isdownload;
  m_enable = enable;
  m_button->set_background_image(VmpImageNamed(backgroundName(isdownload, enable, rowId, colId)),
                                 pui::ControlState::kNormal);
  const auto high = VmpImageNamed(isdownload ? "download_highted" : "episode_highted");
  m_button->set_background_image(high, pui::ControlState::kHighlighted);
  m_button->set_background_image(high, pui::ControlState::kSelected);
  m_button->set_background_color(pui::Color::clear());
  for (auto state : {pui::ControlState::kNormal, pui::ControlState::kSelected, pui::ControlState::kDisabled})
    m_button->set_title(title, state);
  m_button->set_title_color(grey(85), pui::ControlState::kNormal);
  for (auto state : {pui::ControlState::kHighlighted, pui::ControlState::kSelected, pui::ControlState::kDisabled})
    m_button->set_title_color(pui::Color::white(), state);
  set_hidden(!hasItem);
  // In download mode `selected` shows the small mark instead of the button's selected look. A
  // chosen episode that can still be downloaded gets "bit_select", one already downloaded gets
  // "download_disable". An unselected item keeps its old picture, which does no harm as the mark
  // is hidden.
  if (isdownload) {
    m_button->set_font(pui::Font("HelveticaNeue", 20));
    if (selected) m_downloadimage->set_image(VmpImageNamed(enable ? "bit_select" : "download_disable"));
    m_downloadimage->set_hidden(!selected);
  } else {
    m_button->set_font(pui::Font("HelveticaNeue", 18));
    m_button->set_selected(selected);
  }
  m_prevueImage->set_hidden(!isPrevue);
  // A hidden button gets an empty name, so a script does not find it under the title of the item
  // it drew before.
  set_identifier(!hasItem ? std::string() : (isPrevue ? "prevue:" : "episode:") + title);
}

// Returns at once for a disabled item, so a downloaded episode can be neither marked nor reported.
void VMEpisodeButton::buttonClick() {
  if (!m_enable) return;
  // Flips the mark at once, before the delegate hears of the tap. The entity is not changed here;
  // the next loadData draws the mark from the entity again, so the delegate must record the choice
  // for the two to agree.
  if (m_isdownload) {
    m_downloadimage->set_image(VmpImageNamed("bit_select"));
    m_downloadimage->set_hidden(!m_downloadimage->hidden());
  }
  // The delegate is held weakly; if it is gone, the tap is dropped.
  if (auto d = m_delegate.lock()) d->TapItem(m_index);
}

// ---- the grid row ----

VmpCellGrid::VmpCellGrid(std::string reuseIdentifier, bool download)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, std::move(reuseIdentifier)), m_downloadCell(download) {}

// A cell made by the constructor alone has no buttons, and loadIndex would then draw nothing.
std::shared_ptr<VmpCellGrid> VmpCellGrid::create(std::string reuseIdentifier, bool download) {
  auto cell = std::make_shared<VmpCellGrid>(std::move(reuseIdentifier), download);
  cell->build();
  return cell;
}

// Lays the buttons side by side without gaps: six of 65 points fill 390 in download mode, five of
// 55 fill 275 otherwise. The number is fixed here for the life of the cell.
void VmpCellGrid::build() {
  const bool download = m_downloadCell;
  content_view()->set_background_color(pui::Color::clear());
  set_background_color(pui::Color::clear());
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  const double s = download ? 65 : 55;
  const int n = download ? 6 : 5;
  for (int i = 0; i < n; ++i) {
    auto b = VMEpisodeButton::create({s * i, 0, s, s});
    content_view()->add_subview(b);
    m_btnArr.push_back(b);
  }
}

// Sets x to 20 instead of adding to it, so repeated layouts do not push the row further right. The
// base class goes first, or its layout could undo the shift.
void VmpCellGrid::layout_subviews() {
  pui::TableViewCell::layout_subviews();
  auto f = content_view()->frame();
  f.origin.x = 20;
  content_view()->set_frame(f);
}

// Episodes come first and trailers follow in the same numbering. With 7 episodes, 2 trailers and
// five columns, row 1 covers items 5 to 9: 5 and 6 are episodes, 7 and 8 are trailers 0 and 1, and
// 9 is hidden. `isdownload` should match the mode the cell was created with, since it sets the
// step from row to row.
void VmpCellGrid::loadIndex(long row, const std::vector<std::shared_ptr<VmpMediaEpisodeEntity>>& episodes,
                            const std::vector<std::shared_ptr<VmpEntityMediaPrevue>>& prevues,
                            const std::weak_ptr<TapVideoDelegate>& delegate, bool isdownload, long currentindex) {
  const long n = isdownload ? 6 : 5;
  const long episodeCount = static_cast<long>(episodes.size());
  for (long c = 0; c < n && c < static_cast<long>(m_btnArr.size()); ++c) {
    const auto& b = m_btnArr[static_cast<std::size_t>(c)];
    const long i = n * row + c;
    b->setDelegate(delegate);
    if (i < episodeCount) {
      const auto& e = episodes[static_cast<std::size_t>(i)];
      // A null entry hides its button but keeps its place, so the indexes of later items do not
      // shift.
      const std::string title = e ? e->num.value_or("") : "";
      // A downloaded episode is drawn disabled and marked, whether or not it was chosen. The
      // playing index has no effect in download mode.
      if (isdownload)
        b->loadData(e != nullptr, title, static_cast<int>(i), !(e && e->isDownload),
                    e && (e->isSelected || e->isDownload), true, row, c, false);
      else
        b->loadData(e != nullptr, title, static_cast<int>(i), true, i == currentindex, false, row, c, false);
    } else if (isdownload) {
      // Past the last episode a download row hides its buttons, since trailers are not offered for
      // download.
      b->loadData(false, "", static_cast<int>(i), false, false, true, row, c, false);
    } else if (i < episodeCount + static_cast<long>(prevues.size())) {
      const auto& p = prevues[static_cast<std::size_t>(i - episodeCount)];
      b->loadData(p != nullptr, p ? p->num.value_or("") : "", static_cast<int>(i), true, i == currentindex, false,
                  row, c, true);
    } else {
      b->loadData(false, "", static_cast<int>(i), false, false, false, row, c, false);
    }
  }
}

// ---- the list row ----

VmpCellList::VmpCellList(std::string reuseIdentifier, bool isDownloadView)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, std::move(reuseIdentifier)),
      m_isDownloadView(isDownloadView) {}

std::shared_ptr<VmpCellList> VmpCellList::create(std::string reuseIdentifier, bool isDownloadView) {
  auto cell = std::make_shared<VmpCellList>(std::move(reuseIdentifier), isDownloadView);
  cell->build();
  return cell;
}

// Subviews added later lie on top, so the background goes in first. Horizontal positions are fixed
// here; fill later adjusts only heights and vertical places.
void VmpCellList::build() {
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  set_background_color(pui::Color::clear());
  // Laid out at the size of a fresh cell (320 by 44); the row's own width
  // (273, or 390 for downloads) comes later and moves none of these.
  const double w = frame().size.width, h = frame().size.height;
  auto content = content_view();
  std::shared_ptr<const pui::Image> movieBackground;
  if (auto movie = VmpImageNamed("episode_movie"))
    movieBackground = std::make_shared<const pui::Image>(movie->stretchable(2, 2));
  auto background = std::make_shared<pui::ImageView>(pui::Rect{0, 0, w, h}, movieBackground);
  background->set_content_mode(pui::ContentMode::kScaleToFill);
  background->set_user_interaction_enabled(false);
  // Kept because fill changes its height to suit one or two lines of text.
  m_button = background;
  content->add_subview(background);
  m_labelName = std::make_shared<pui::Label>(pui::Rect{27, 15, w - 40, 16});
  m_labelName->set_font(pui::Font("HelveticaNeue", 16));
  m_labelName->set_text_color(grey(85));
  content->add_subview(m_labelName);
  m_labelDesc = std::make_shared<pui::Label>(pui::Rect{27, 32, w - 40, 18});
  m_labelDesc->set_font(pui::Font("HelveticaNeue", 15));
  m_labelDesc->set_text_color(grey(173));
  content->add_subview(m_labelDesc);
  m_selectedimage = picture("episode_select", {16, 19, 7, 7});
  content->add_subview(m_selectedimage);
  m_downloadimage = picture("download_disable", {w - 36, (h - 12) / 2, 16, 12});
  m_downloadimage->set_hidden(true);
  content->add_subview(m_downloadimage);
  m_prevueImage = badge(w);
  content->add_subview(m_prevueImage);
}

// The base class goes first, then x and width are forced, so the row keeps its width whatever the
// table's own width is.
void VmpCellList::layout_subviews() {
  pui::TableViewCell::layout_subviews();
  auto f = content_view()->frame();
  f.origin.x = 20;
  f.size.width = m_isDownloadView ? 390 : 273;
  content_view()->set_frame(f);
}

// Draws the row from the entity and the owner's flags. A flag changed afterwards has no effect
// until the item is set again.
void VmpCellList::fill(const std::shared_ptr<VmpMediaEpisodeEntity>& episode) {
  m_episode = episode;
  const std::string num = episode ? episode->num.value_or("") : "";
  const std::string name = episode ? episode->name.value_or("") : "";
  // A number of 100 or more is taken as a date and becomes the title, with the name below it; a
  // smaller one is not shown at all. "20140512" gives two lines, while "12" gives the name alone.
  // Reading stops at the first character that is not a digit, so "2014-05-12" counts as 2014 and
  // is still a date.
  const bool date = !num.empty() && std::atoll(num.c_str()) >= 100;
  m_labelName->set_text(date ? num : name);
  m_labelName->set_hidden(false);
  m_labelName->set_frame({27, 15, m_labelName->frame().size.width, 16});
  m_labelDesc->set_text(date ? name : "");
  m_labelDesc->set_frame({27, 32, m_labelDesc->frame().size.width, 18});
  const bool both = !m_labelName->text().empty() && !m_labelDesc->text().empty();

  const bool mark = checked && enable;
  m_selectedimage->set_hidden(!mark);
  if (mark) {
    // Centres the 7 point mark in the height of the row: y 30.5 for two lines of text, 19 for one.
    const double band = both ? 68 : 45;
    auto f = m_selectedimage->frame();
    f.origin.y = (band - f.size.height) / 2;
    m_selectedimage->set_frame(f);
  }
  set_user_interaction_enabled(enable);
  // A download row never shows the playing mark and leaves the text colours alone. Its download
  // mark follows the entity's isSelected, and `enable` only picks the picture.
  if (downloadcell) {
    m_selectedimage->set_hidden(true);
    const bool chosen = episode && episode->isSelected;
    m_downloadimage->set_hidden(!chosen);
    m_downloadimage->set_image(VmpImageNamed(enable ? "bit_select" : "download_disable"));
  } else if (checked) {
    // Tested before `enable`, so the playing item is orange even when disabled, though the playing
    // mark then stays hidden.
    m_labelName->set_text_color(kEpisodeCellsOrange);
    m_labelDesc->set_text_color(kEpisodeCellsOrange);
  } else if (enable) {
    m_labelName->set_text_color(grey(m_labelDesc->text().empty() ? 135 : 92));
    m_labelDesc->set_text_color(grey(173));
  } else {
    m_labelName->set_text_color(grey(201));
    m_labelDesc->set_text_color(grey(201));
  }
  if (m_labelName->text().empty()) {
    m_labelName->set_hidden(true);
    auto f = m_labelDesc->frame();
    f.origin.y = m_labelName->frame().origin.y;
    m_labelDesc->set_frame(f);
  }
  m_labelDesc->set_hidden(m_labelDesc->text().empty());
  auto b = m_button->frame();
  b.size.height = both ? 69 : 45;
  m_button->set_frame(b);
  // Clears the badge a reused row may still show; setMediaPrevue turns it on again after this.
  m_prevueImage->set_hidden(true);
}

void VmpCellList::setEpisode(const std::shared_ptr<VmpMediaEpisodeEntity>& episode) {
  fill(episode);
  set_identifier(episode ? "episode:" + episode->num.value_or("") : std::string());
}

// Wraps the trailer in an entity of its own so that fill can draw it; episode() then returns that
// entity, not one from the episode list. The badge must be shown after fill, which hides it.
void VmpCellList::setMediaPrevue(const std::shared_ptr<VmpEntityVideoBaseInfo>& prevue,
                                 const std::optional<std::string>& num) {
  auto e = std::make_shared<VmpMediaEpisodeEntity>();
  if (prevue) e->name = prevue->name;
  e->setNum(num);
  fill(e);
  m_prevueImage->set_hidden(false);
  set_identifier("prevue:" + num.value_or(""));
}

// Gives the entity a name but no number, so the name takes the title line, and the row is named by
// its index instead.
void VmpCellList::setMediaAdvance(const std::shared_ptr<VmpEntityVideoBaseInfo>& video, long index) {
  auto e = std::make_shared<VmpMediaEpisodeEntity>();
  if (video) e->name = video->name.value_or("");
  fill(e);
  set_identifier("advance:" + std::to_string(index));
}

// ---- the text row ----

VMCellDetail::VMCellDetail(std::string reuseIdentifier, int showType)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, std::move(reuseIdentifier)), m_showType(showType) {}

std::shared_ptr<VMCellDetail> VMCellDetail::create(std::string reuseIdentifier, int showType) {
  auto cell = std::make_shared<VMCellDetail>(std::move(reuseIdentifier), showType);
  cell->set_background_color(pui::Color::clear());
  cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  cell->text_label()->set_text_color(grey(85));
  cell->text_label()->set_font(pui::Font("HelveticaNeue", 16));
  cell->text_label()->set_number_of_lines(0);
  return cell;
}

// Type 0 gets a text area 320 wide, any other type 706.
void VMCellDetail::layout_subviews() {
  pui::TableViewCell::layout_subviews();
  auto f = content_view()->frame();
  f.origin.x = 5;
  f.size.width = m_showType == 0 ? 320 : 706;
  content_view()->set_frame(f);
}

/*
 * Draws the episode items and the table cells that hold them. A cell's make() builds its items,
 * and each item's make() ends by hooking up the notification and the tap. Refreshing a cell hands
 * tasks to its items, which store the task, set the texts and call updateState() to draw the
 * playing mark. A tap only asks the play manager to play; the marks move when the current-play
 * notification calls updateState() again. Cells are reused, so a refresh has to replace what the
 * previous task left behind.
 */
#include "app/UI/Player/VmpUILocalEpisodeInPlayerCells.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Player/VmpEpisodeLabelLayout.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayerPictures.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Posted by the media page when the episode it plays changes.
constexpr const char* kCurrentPlayVideoChanged = "VmpCurrentPlayVideoChanged";

// Idle text colour of the list items; the grid's idle text is white.
const pui::Color kUiLocalEpisodeInPlayerCellsText =
    pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0);
const pui::Color kUiLocalEpisodeInPlayerCellsPlayingGrid =
    pui::Color::rgba(247 / 255.0, 99 / 255.0, 0);
// The list's orange has a green part of 110 where the grid's has 99, so the two are not
// interchangeable.
const pui::Color kPlayingList = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

// The picture is drawn at the frame's size, cut to whole points, and the view then stretches with
// its parent. Interaction is off here and in makeLabel() so that touches go to the item, which
// carries the tap recognizer.
std::shared_ptr<pui::ImageView> stretched(const char* name, const pui::Rect& frame) {
  auto v = std::make_shared<pui::ImageView>(
      frame, VmpPlayerPictures::drawnAt(name, static_cast<int>(frame.size.width),
                                        static_cast<int>(frame.size.height)));
  v->set_user_interaction_enabled(false);
  v->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
  return v;
}

std::shared_ptr<pui::Label> makeLabel(const pui::Rect& frame, const pui::Font& font,
                                      const pui::Color& colour) {
  auto l = std::make_shared<pui::Label>(frame);
  l->set_font(font);
  l->set_text_color(colour);
  l->set_background_color(pui::Color::clear());
  l->set_user_interaction_enabled(false);
  return l;
}

} // namespace

// ---- items

bool VmpUILocalEpisodeItemBase::isPlaying() const {
  // Matches by episode id, while onClicked() compares hashes. A task with the playing episode's id
  // but another hash is therefore marked as playing, and a tap on it still starts it.
  auto current = VmpPlayManager::sharedInstance()->localCurrentPlayTask();
  return current && m_task && current->episodeId == m_task->episodeId;
}

void VmpUILocalEpisodeItemBase::onClicked() {
  // An item that was never filled, or was refreshed with null, ignores taps.
  if (!m_task) return;
  auto manager = VmpPlayManager::sharedInstance();
  auto current = manager->localCurrentPlayTask();
  if (current && current->hashId == m_task->hashId) return;
  // The mark does not move here; it waits for the current-play notification, which reaches the old
  // and the new item alike.
  manager->playLocalMedia(m_task);
}

void VmpUILocalEpisodeItemBase::observeAndTap() {
  // shared_from_this() needs an item already owned by a shared_ptr, so make() calls this after
  // construction and a constructor could not. Both callbacks capture weakly, as the item holds its
  // recognizer and a strong capture would keep the item alive. Call it once per item, or a tap
  // would run onClicked() twice.
  std::weak_ptr<VmpUILocalEpisodeItemBase> weak =
      std::static_pointer_cast<VmpUILocalEpisodeItemBase>(shared_from_this());
  // The observation ends with the item (the center holds its owner weakly).
  VmpAppStores::center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(shared_from_this())),
      kCurrentPlayVideoChanged, [weak](const pf::Notification&) {
        if (auto me = weak.lock()) me->updateState();
      });
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->add_action([weak](pui::GestureRecognizer& g) {
    // Acting on the ended state alone keeps other states of the gesture from starting playback.
    if (g.state() != pui::GestureState::kEnded) return;
    if (auto me = weak.lock()) me->onClicked();
  });
  add_gesture_recognizer(tap);
}

std::shared_ptr<VmpUILocalEpisodeItemInPlayer>
VmpUILocalEpisodeItemInPlayer::make(const pui::Rect& frame, bool isGrid) {
  auto v = std::make_shared<VmpUILocalEpisodeItemInPlayer>(frame);
  v->isGrid = isGrid;
  const pui::Rect all{0, 0, frame.size.width, frame.size.height};
  v->normalBackground = stretched("episode_movie", all);
  v->selectedBackground = stretched("episode_movie_select", all);
  // Starts hidden because updateState() leaves the look alone while no local task plays, so the
  // normal look must already be in place.
  v->selectedBackground->set_hidden(true);
  v->add_subview(v->normalBackground);
  v->add_subview(v->selectedBackground);
  // Added after both backgrounds so that the text lies on top of them.
  v->label = makeLabel(all, pui::Font::system(12), pui::Color::white());
  v->label->set_text_alignment(isGrid ? pui::TextAlignment::kCenter : pui::TextAlignment::kLeft);
  v->label->set_number_of_lines(1);
  v->add_subview(v->label);
  v->observeAndTap();
  return v;
}

void VmpUILocalEpisodeItemInPlayer::refreshWithData(const std::shared_ptr<VmpTaskEntity>& task) {
  m_task = task;
  set_identifier(task ? "localEpisode:" + task->episodeNum() : std::string());
  // A date-numbered task shows its name as well, even in a grid whose first task has a plain
  // number: "20260305 第20260305集".
  label->set_text(!task                  ? std::string()
                  : task->isVarietyNum() ? task->episodeNum() + " " + task->episodeName
                                         : task->episodeNum());
  // Comes after m_task is set, since isPlaying() compares the new task.
  updateState();
}

void VmpUILocalEpisodeItemInPlayer::updateState() {
  if (!VmpPlayManager::sharedInstance()->localCurrentPlayTask()) return;
  // Both looks are set in full from this flag, so one call can add the mark or take it away. The
  // list item's updateState() can only add it.
  const bool playing = isPlaying();
  label->set_text_color(playing ? kUiLocalEpisodeInPlayerCellsPlayingGrid : pui::Color::white());
  // The playing mark covers the normal background, which must not show
  // through it.
  normalBackground->set_hidden(playing);
  selectedBackground->set_hidden(!playing);
}

std::shared_ptr<VmpUILocalEpisodeListItemInPlayer>
VmpUILocalEpisodeListItemInPlayer::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpUILocalEpisodeListItemInPlayer>(frame);
  v->button = stretched("episode_movie", {0, 0, frame.size.width, frame.size.height});
  v->add_subview(v->button);
  // The label frames and their font are worked out from the item's width.
  const auto labels = VmpEpisodeLabelLayout::forWidth(frame.size.width);
  v->labelName = makeLabel(labels.name, labels.font, kUiLocalEpisodeInPlayerCellsText);
  v->labelDesc = makeLabel(labels.desc, labels.font, kUiLocalEpisodeInPlayerCellsText);
  v->add_subview(v->labelName);
  v->add_subview(v->labelDesc);
  // The dot is 7 high at y 31, which leaves 31 points below it in a 69-point item and so centres
  // it.
  v->selectedimage = std::make_shared<pui::ImageView>(pui::Rect{16, 31, 7, 7},
                                                      VmpPlayerPictures::named("episode_select"));
  v->selectedimage->set_identifier("localEpisodePlaying");
  v->selectedimage->set_hidden(true);
  v->add_subview(v->selectedimage);
  v->observeAndTap();
  return v;
}

void VmpUILocalEpisodeListItemInPlayer::refreshWithData(
    const std::shared_ptr<VmpTaskEntity>& task) {
  m_task = task;
  set_identifier(task ? "localEpisode:" + task->episodeNum() : std::string());
  // The idle look is restored first: dot hidden, plain picture, grey text. updateState() at the
  // end only adds the mark, so without this reset a reused row would still look as if it played.
  selectedimage->set_hidden(true);
  const pui::Rect all{0, 0, bounds().size.width, bounds().size.height};
  button->set_image(VmpPlayerPictures::drawnAt("episode_movie", static_cast<int>(all.size.width),
                                               static_cast<int>(all.size.height)));
  labelName->set_text_color(kUiLocalEpisodeInPlayerCellsText);
  labelDesc->set_text_color(kUiLocalEpisodeInPlayerCellsText);
  labelName->set_text(task ? task->episodeNum() : std::string());
  labelDesc->set_text(task ? task->episodeName : std::string());
  updateState();
}

void VmpUILocalEpisodeListItemInPlayer::updateState() {
  // Returning here leaves the current look untouched, marked or not; going idle is the work of
  // refreshWithData().
  if (!isPlaying()) return;
  selectedimage->set_hidden(false);
  labelName->set_text_color(kPlayingList);
  labelDesc->set_text_color(kPlayingList);
  button->set_image(VmpPlayerPictures::drawnAt("player_episode_cell_selected",
                                               static_cast<int>(bounds().size.width),
                                               static_cast<int>(bounds().size.height)));
}

// ---- cells

VmpUIGridLocalEpisodeInPlayerCell::VmpUIGridLocalEpisodeInPlayerCell()
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {
  // The clear background lets the panel's dark one show between the items, and the cell has no
  // selection look because the items draw their own mark.
  set_background_color(pui::Color::clear());
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
}

std::shared_ptr<VmpUIGridLocalEpisodeInPlayerCell> VmpUIGridLocalEpisodeInPlayerCell::make() {
  // The constructor leaves the buttons null and this loop fills them, so a cell must come from
  // make() before refreshCellWithData() can use it.
  auto cell = std::make_shared<VmpUIGridLocalEpisodeInPlayerCell>();
  for (std::size_t i = 0; i < cell->buttons.size(); ++i) {
    // Items are 48 wide at a step of 64, so they start at 0, 64, 128, 192 and 256 with gaps of 16,
    // and the last ends at 304.
    cell->buttons[i] =
        VmpUILocalEpisodeItemInPlayer::make({64.0 * static_cast<double>(i), 0, 48, 40}, true);
    cell->content_view()->add_subview(cell->buttons[i]);
  }
  return cell;
}

void VmpUIGridLocalEpisodeInPlayerCell::refreshCellWithData(
    const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const bool shown = i < tasks.size();
    // Set on all five items either way, because a reused cell may have hidden some for a shorter
    // last row.
    buttons[i]->set_hidden(!shown);
    if (shown) {
      // A null task inside the list still counts as shown: its item stays visible with no text.
      buttons[i]->refreshWithData(tasks[i]);
    } else {
      // The hidden item keeps its old task and text; refreshWithData() replaces both before it is
      // next shown.
      buttons[i]->set_identifier({}); // no script finds a stale episode
    }
  }
}

VmpUIListLocalEpisodeInPlayerCell::VmpUIListLocalEpisodeInPlayerCell()
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, kReuseIdentifier) {
  set_background_color(pui::Color::clear());
  set_selection_style(pui::TableViewCellSelectionStyle::kNone);
}

std::shared_ptr<VmpUIListLocalEpisodeInPlayerCell> VmpUIListLocalEpisodeInPlayerCell::make() {
  auto cell = std::make_shared<VmpUIListLocalEpisodeInPlayerCell>();
  // refreshCellWithData() uses the item without a null check, so list cells must come from make()
  // too. The height of 69 leaves 20 points free in the 89-point row.
  cell->item = VmpUILocalEpisodeListItemInPlayer::make({0, 0, 293, 69});
  cell->content_view()->add_subview(cell->item);
  return cell;
}

/*
 * Fills one tile from a collection task and turns its taps into actions. make builds the parts and
 * wires the callbacks; refresh then stores the task and runs the update steps, which derive texts,
 * badge, bar and button from the task's current state. A picture tap goes to the delegate, while
 * downloadStateChange calls the download manager directly with the stored task. The steps compare
 * downloadState() with two sets of constants, the kDownloadState ones and VmpCollectionTask's own,
 * so their values must stay in step.
 */
#include "app/UI/Download/VmpDownloadCollectionTableCell.h"

#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/Widgets/VmpIVOImageView.h"

namespace pui = platform::ui;

std::shared_ptr<VmpDownloadCollectionTableCellItem>
VmpDownloadCollectionTableCellItem::make(pui::Point origin) {
  auto item = std::make_shared<VmpDownloadCollectionTableCellItem>(origin);
  item->build();
  item->allDownloadNumView = std::make_shared<pui::View>(pui::Rect{157, 10, 70, 20});
  item->allDownloadNumView->set_background_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  item->allDownloadNumView->set_user_interaction_enabled(false);
  // Hidden until refresh knows the number of episodes.
  item->allDownloadNumView->set_hidden(true);
  item->allDownloadNumLabel = std::make_shared<pui::Label>(pui::Rect{0, 0, 70, 20}, "");
  item->allDownloadNumLabel->set_font(pui::Font("HelveticaNeue", 12));
  item->allDownloadNumLabel->set_text_color(pui::Color::white());
  item->allDownloadNumLabel->set_text_alignment(pui::TextAlignment::kCenter);
  item->allDownloadNumView->add_subview(item->allDownloadNumLabel);
  item->add_subview(item->allDownloadNumView);
  // The callback is stored in the tile itself, so capturing a shared pointer would make the tile
  // own itself and never be freed.
  std::weak_ptr<VmpDownloadCollectionTableCellItem> weak = item;
  item->onPicture = [weak] {
    auto me = weak.lock();
    if (!me) return;
    if (auto d = me->delegate.lock()) d->itemClick(*me);
  };
  vmdl::wireTile(item);
  return item;
}

void VmpDownloadCollectionTableCellItem::refresh(
    const std::shared_ptr<VmpCollectionTask>& collection, bool isEditState) {
  // Stored before the null check, so a tile given no task also forgets its old one and
  // downloadStateChange does nothing; its texts stay as they were.
  m_collectionTask = collection;
  if (!collection) return;
  const auto& c = *collection;
  deleteBtn->set_hidden(!isEditState);
  nameLabel->set_text(c.mediaName);
  setTileName(c.mediaName);
  imgView->setImageURL(c.mediaStill);
  taskSize->set_text(vmdl::sizeText(c.totalSize()));
  updateSpeed(c);
  updateAllDownloadNumsLabel(c);
  updatePlayLabel(c);
  // Runs after updateSpeed and so has the last word on the fill: with a total of 0 it sets 0,
  // where updateSpeed leaves the fill alone.
  updateProgressView(c);
  updateDownloadState(c);
}

void VmpDownloadCollectionTableCellItem::updateSpeed(const VmpCollectionTask& c) {
  const int state = c.downloadState();
  const double total = c.totalSize(), done = c.downloadSize();
  speedLabel->set_text(vmdl::progressLine(vmdl::Tile::kCollection, state,
                                          vmdl::percentOf(done, total, 0), c.downloadSpeed()));
  maskView->set_hidden(state == kDownloadStateFinished);
  if (state == kDownloadStateFinished) {
    progressView->setProgress(0);
    progressView->set_hidden(true);
  } else if (state != kDownloadStatePaused && state != kDownloadStateWaiting &&
             state != kDownloadStateHeldBySwitch) {
    // The test guards the division; 250 of 1000 gives 0.25.
    if (total > 0) progressView->setProgress(done / total);
    progressView->set_hidden(false);
  }
}

void VmpDownloadCollectionTableCellItem::updateAllDownloadNumsLabel(const VmpCollectionTask& c) {
  const auto n = c.allTasks().size();
  // Three episodes show "共下载3集"; a single episode gets the play label instead.
  allDownloadNumView->set_hidden(n == 1);
  allDownloadNumLabel->set_text("共下载" + std::to_string(n) + "集");
}

void VmpDownloadCollectionTableCellItem::updatePlayLabel(const VmpCollectionTask& c) {
  const auto tasks = c.allTasks();
  playLabel->set_hidden(tasks.size() >= 2);
  if (tasks.size() >= 2) return;
  if (c.downloadState() == kDownloadStateFinished) {
    playLabel->set_text("");
  } else {
    // At most one task is left here, so front() speaks for the whole media. The empty test must
    // come first, as front() on an empty list is undefined. Exactly kPlayableSeconds is not
    // enough.
    const bool playable =
        !tasks.empty() && tasks.front()->playAbleDuration() > vmdl::kPlayableSeconds;
    playLabel->set_text(playable ? vmdl::kPlayText : vmdl::kNotYetPlayable);
  }
}

void VmpDownloadCollectionTableCellItem::updateProgressView(const VmpCollectionTask& c) {
  if (c.downloadState() == kDownloadStateFinished) {
    progressView->setProgress(0);
    progressView->set_hidden(true);
    return;
  }
  progressView->setProgress(c.totalSize() > 0 ? c.downloadSize() / c.totalSize() : 0);
}

void VmpDownloadCollectionTableCellItem::updateDownloadState(const VmpCollectionTask& c) {
  // A media of several episodes shows no button on its tile; the finished case below hides it for
  // a single episode too.
  downloadBtn->set_hidden(c.allTasks().size() > 1);
  switch (c.downloadState()) {
  case VmpCollectionTask::kDownloading:
  case VmpCollectionTask::kWaiting:
    showPauseImage(true);
    break;
  case VmpCollectionTask::kPaused:
  case VmpCollectionTask::kNone:
    showPauseImage(false);
    break;
  case VmpCollectionTask::kAllFinished:
    downloadBtn->set_hidden(true);
    break;
  default:
    break;
  }
}

void VmpDownloadCollectionTableCellItem::downloadStateChange() {
  if (!m_collectionTask) return;
  switch (m_collectionTask->downloadState()) {
  case VmpCollectionTask::kDownloading:
  case VmpCollectionTask::kWaiting:
    VmpDownloadTaskManager::sharedInstance()->stopCollectionTask(m_collectionTask);
    // Switched at once rather than on the next refresh, which sets the image again from the task's
    // state.
    showPauseImage(false);
    break;
  case VmpCollectionTask::kPaused:
  case VmpCollectionTask::kNone:
    VmpDownloadTaskManager::sharedInstance()->startCollectionTask(m_collectionTask);
    showPauseImage(true);
    break;
  case VmpCollectionTask::kAllFinished:
    downloadBtn->set_hidden(true);
    break;
  default:
    break;
  }
}

std::shared_ptr<VmpDownloadCollectionTableCell>
VmpDownloadCollectionTableCell::make(std::weak_ptr<VmpDownloadTableCellItemDelegate> delegate) {
  auto cell = std::make_shared<VmpDownloadCollectionTableCell>();
  cell->addTiles(delegate);
  return cell;
}

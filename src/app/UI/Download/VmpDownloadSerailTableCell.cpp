/*
 * Shows a download task on an episode tile and turns taps on the tile into playback, deletion or a
 * change of the download. make adds a failure label to the shared tile views and connects the
 * callbacks; it has to run before refresh, which stores the task and fills the views from it.
 * refresh ends in updateDownloadState, which sets the button and swaps the play label for the
 * failure text where needed. A tap on the button reaches downloadStateChange, which reads the
 * stored task's current state and starts or stops it through the download manager.
 */
#include "app/UI/Download/VmpDownloadSerailTableCell.h"

#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskEntity.h"
#include "app/UI/Download/VmpDownloadTileText.h"
#include "app/UI/Widgets/VmpIVOImageView.h"

namespace pui = platform::ui;

std::shared_ptr<VmpDownloadSerailTableCellItem>
VmpDownloadSerailTableCellItem::make(pui::Point origin) {
  auto item = std::make_shared<VmpDownloadSerailTableCellItem>(origin);
  item->build();
  // The label copies its frame and font from playLabel, which exists only once build() has run.
  item->errorLabel = std::make_shared<pui::Label>(item->playLabel->frame(), "");
  item->errorLabel->set_font(item->playLabel->font());
  item->errorLabel->set_text_color(pui::Color::white());
  item->errorLabel->set_text_alignment(pui::TextAlignment::kCenter);
  item->errorLabel->set_number_of_lines(0);
  item->errorLabel->set_user_interaction_enabled(false);
  item->errorLabel->set_hidden(true);
  item->add_subview(item->errorLabel);
  // The tile itself holds onPicture, so a strong pointer in the lambda would form a cycle and the
  // tile would never be freed.
  std::weak_ptr<VmpDownloadSerailTableCellItem> weak = item;
  item->onPicture = [weak] {
    if (auto me = weak.lock()) me->imgBtnTouched();
  };
  vmdl::wireTile(item);
  return item;
}

void VmpDownloadSerailTableCellItem::refresh(const std::shared_ptr<VmpTaskEntity>& task,
                                             bool isEditState) {
  m_taskData = task;
  // With no task the views keep what they last showed, but the download button does nothing,
  // because downloadStateChange checks m_taskData.
  if (!task) return;
  auto& t = *task;
  const std::string title = vmdl::episodeTitle(t);
  nameLabel->set_text(title);
  setTileName(title.empty() ? t.episodeId : title);
  imgView->setImageURL(t.mediaStill);
  taskSize->set_text(vmdl::episodeSizeText(static_cast<double>(t.mediaSize)));
  deleteBtn->set_hidden(!isEditState);
  // The line under the picture.
  maskView->set_hidden(t.downloadState == kDownloadStateFinished);
  const int percent = vmdl::percentOf(t.downloadedSize, static_cast<double>(t.mediaSize), 1);
  speedLabel->set_text(
      vmdl::progressLine(vmdl::Tile::kEpisode, t.downloadState, percent, t.downloadSpeed));
  // The play label.
  playLabel->set_hidden(false);
  if (t.downloadState == kDownloadStateFinished) {
    playLabel->set_text("");
  } else {
    // The limit itself does not count as playable: the duration must exceed kPlayableSeconds.
    // imgBtnTouched compares this same text, so the choice here also decides whether a tap plays.
    playLabel->set_text(t.playAbleDuration() > vmdl::kPlayableSeconds ? vmdl::kPlayText
                                                                      : vmdl::kNotYetPlayable);
  }
  // The bar.
  if (t.downloadState == kDownloadStateFinished) {
    progressView->setProgress(0);
    progressView->set_hidden(true);
  } else {
    // A size of 0 gives an empty bar instead of a division by zero; 50 of 200 gives 0.25.
    progressView->setProgress(t.mediaSize > 0 ? t.downloadedSize / static_cast<double>(t.mediaSize)
                                              : 0);
    progressView->set_hidden(false);
  }
  // Comes last because the failure states hide the play label that was unhidden above.
  updateDownloadState(t);
}

void VmpDownloadSerailTableCellItem::updateDownloadState(VmpTaskEntity& t) {
  // Tiles are refilled with other tasks, so whatever an earlier state hid or showed is undone
  // first.
  downloadBtn->set_hidden(false);
  errorLabel->set_hidden(true);
  switch (t.downloadState) {
  case kDownloadStateFinished:
    downloadBtn->set_hidden(true);
    break;
  case kDownloadStateNoMediaInfo:
  case kDownloadStateAddFailed:
  case kDownloadStateNoDiskSpace:
    // Both labels share one frame, so only one may show. The hidden play label keeps its text,
    // which imgBtnTouched still reads.
    playLabel->set_hidden(true);
    errorLabel->set_hidden(false);
    errorLabel->set_text(t.errorCodeText);
    showPauseImage(false);
    break;
  case kDownloadStatePaused:
    showPauseImage(false);
    break;
  case kDownloadStateDownloading:
  case kDownloadStateWaiting:
  case kDownloadStateHeldBySwitch:
    showPauseImage(true);
    break;
  default:
    break;
  }
}

void VmpDownloadSerailTableCellItem::downloadStateChange() {
  if (!m_taskData) return;
  auto manager = VmpDownloadTaskManager::sharedInstance();
  switch (m_taskData->downloadState) {
  case kDownloadStatePaused:
  case kDownloadStateNoMediaInfo:
  case kDownloadStateAddFailed:
  case kDownloadStateNoDiskSpace:
    // The picture changes at the tap, without waiting for the next refresh.
    showPauseImage(true);
    manager->startTask(m_taskData);
    break;
  case kDownloadStateDownloading:
  case kDownloadStateWaiting:
  case kDownloadStateHeldBySwitch:
    showPauseImage(false);
    manager->stopTask(m_taskData);
    break;
  case kDownloadStateFinished:
    downloadBtn->set_hidden(true);
    break;
  default:
    break;
  }
}

void VmpDownloadSerailTableCellItem::imgBtnTouched() {
  // A visible delete badge, set by refresh, stands for edit mode here; the tile keeps no flag of
  // its own.
  if (!deleteBtn->hidden() || playLabel->text() == vmdl::kNotYetPlayable) return;
  if (auto d = delegate.lock()) d->itemClick(*this);
}

std::shared_ptr<VmpDownloadSerailTableCell>
VmpDownloadSerailTableCell::make(std::weak_ptr<VmpDownloadSerailTableCellItemDelegate> delegate) {
  auto cell = std::make_shared<VmpDownloadSerailTableCell>();
  cell->addTiles(delegate);
  return cell;
}

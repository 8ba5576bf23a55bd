#pragma once
// What the collection tile and the episode tile share (227 x 195 points):
// the media's still with its dimming mask and progress strip, the progress
// bar, name and size lines, the play label over the picture, the download
// button (start or pause) and the delete badge of edit mode. A tap on the
// picture runs onPicture, the badge onDelete, the button onDownloadButton.
// Views are named for scripted sessions by the tile's name: "download:<name>"
// (the picture), "downloadBtn:<name>", "delete:<name>". Main thread; made
// whole by the subclasses' make().

#include "app/UI/Download/VMProgressBarView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <functional>
#include <memory>
#include <string>

class VmpIVOImageView;

class VmpDownloadTile : public platform::ui::View {
public:
  static constexpr double kWidth = 227;
  static constexpr double kHeight = 195;
  static constexpr const char* kStartImage = "user_center_download_task_start";
  static constexpr const char* kPauseImage = "user_center_download_task_pause";
  static constexpr const char* kPausePressedImage = "paused_button_press";

  explicit VmpDownloadTile(platform::ui::Point origin);
  std::string class_name() const override { return "VmpDownloadTile"; }

  std::function<void()> onPicture, onDelete, onDownloadButton;

  // Names the tile's views after `name` (see above).
  void setTileName(const std::string& name);
  // The button's picture: the pause picture while the download runs or
  // waits, the start picture otherwise.
  void showPauseImage(bool pause);
  bool showsPauseImage() const { return m_showsPause; }

  std::shared_ptr<VmpIVOImageView> imgView;
  std::shared_ptr<platform::ui::Button> imgBtn, deleteBtn, downloadBtn;
  std::shared_ptr<platform::ui::View> maskView, speedStrip;
  std::shared_ptr<platform::ui::Label> speedLabel, nameLabel, taskSize, playLabel;
  std::shared_ptr<VMProgressBarView> progressView;

protected:
  void build();

private:
  bool m_showsPause = false;
};

// The edge of a row's tiles and their spacing (three to a row, 219 high).
namespace vmdl {
inline constexpr double kTileLeft = 23;
inline constexpr double kTileStep = 249;
inline constexpr double kTileTop = 22;
inline constexpr double kRowHeight = 219;
} // namespace vmdl

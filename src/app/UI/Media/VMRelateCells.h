#pragma once
// The related items of the media page and the player's related panel: one
// related media (poster, name, score, category band, one-line comment), a
// table row of two of them, one short video (thumbnail with duration, name,
// play count) and a table row of one. Items only draw and report taps to
// their delegate (`TapItem` with their index); what a tap does is the
// owner's. `playerPage` switches rows and items to the player's style.
// Rows keep their content 20 points in from the row's left edge. Main
// thread; std::make_shared, then build().

#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <string>
#include <vector>

class VMMediaRelate : public platform::ui::View {
public:
  static constexpr double kWidth = 132;
  static constexpr double kHeight = 230;
  static constexpr const char* kDefaultScore = "9";

  explicit VMMediaRelate(const platform::ui::Rect& frame) : View(frame) {}
  void build();
  std::string class_name() const override { return "VMMediaRelate"; }

  // Null hides every part.
  void setData(const std::shared_ptr<VmpRelateMedia>& media);
  void buttonClick();
  void PlayerPageStyleSetting();

  int index = 0;
  std::weak_ptr<TapRelateDelegate> delegate;
  std::shared_ptr<VmpIVOImageView> poster;
  std::shared_ptr<platform::ui::Label> nameLable, starLable, categoryLable, otherLable;
  std::shared_ptr<platform::ui::View> cateBgView;
};

class VMVideoRelate : public platform::ui::View {
public:
  explicit VMVideoRelate(const platform::ui::Rect& frame) : View(frame) {}
  void build();
  std::string class_name() const override { return "VMVideoRelate"; }

  void setData(const std::shared_ptr<VmpEntityVideoBaseInfo>& video);
  void handleTap() { buttonClick(); }
  void buttonClick();
  void PlayerPageStyleSetting();
  // The duration box for a text `w` wide: it ends at x 123, near the thumbnail's right edge.
  static platform::ui::Rect durationTextX(double w) { return {123 - w, 60, w, 19}; }

  bool checked = false; // the video is the one playing
  int index = 0;
  std::weak_ptr<TapRelateDelegate> delegate;
  std::shared_ptr<VmpIVOImageView> thumbnail;
  std::shared_ptr<platform::ui::Label> lenLable, nameLable, infoLable;
  std::shared_ptr<platform::ui::View> shadeImageview;
};

class VMCellRelate : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifier";
  static constexpr double kLeft = 20; // the row's forced left edge

  VMCellRelate();
  void build();
  std::string class_name() const override { return "VMCellRelate"; }

  // Row `row` of `items`: item n shows element 2 x row + n (hidden past the end).
  void loadIndex(long row, const std::vector<std::shared_ptr<VmpRelateMedia>>& items,
                 const std::shared_ptr<TapRelateDelegate>& delegate);
  void PlayerPageStyleSetting(VMMediaRelate& item, int n);
  void setPlayerPage(bool on) { playerPage = on; }

  std::vector<std::shared_ptr<VMMediaRelate>> btnArr;
  std::shared_ptr<platform::ui::View> lineView;
  bool playerPage = false;
};

class VMCellVideo : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifiervideo";
  static constexpr double kLeft = 20;

  VMCellVideo();
  void build();
  std::string class_name() const override { return "VMCellVideo"; }

  void loadIndex(long row, const std::vector<std::shared_ptr<VmpEntityRelateVideo>>& items,
                 const std::shared_ptr<TapRelateDelegate>& delegate, long selectedIndex);
  void PlayerPageStyleSetting(VMVideoRelate& item);
  void setPlayerPage(bool on) { playerPage = on; }

  std::vector<std::shared_ptr<VMVideoRelate>> btnArr;
  std::shared_ptr<platform::ui::View> lineView;
  bool playerPage = false;
};

// One-line width of `text` in HelveticaNeue of `size` points (whole points).
double VmpMediaTextWidth(const std::string& text, double size);

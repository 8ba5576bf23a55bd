#pragma once
// Five whole stars with a line describing the score above them. Made with
// no score (0) it takes a score from a finger on the stars (down or moving,
// never lowered to 0 by dragging away) and tells its delegate; made with a
// score of 1 to 5 it shows that score and ignores touches. Main thread;
// make().

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <memory>
#include <string>

class UIScoringStarViewDelegate {
public:
  virtual ~UIScoringStarViewDelegate() = default;
  virtual void userSelectedStars(std::uint64_t stars) = 0;
};

class VMUIScoringStarView : public platform::ui::View {
public:
  static constexpr int kStarTag = 100;

  static std::shared_ptr<VMUIScoringStarView> make(const platform::ui::Rect& frame, std::int64_t stars);
  explicit VMUIScoringStarView(const platform::ui::Rect& frame) : View(frame) {}
  std::string class_name() const override { return "VMUIScoringStarView"; }

  static int starImageViewTagWithIndex(int index) { return kStarTag + index; }
  static int starImageViewIndexWithTag(int tag) { return tag - kStarTag; }
  // The description of a score ("" outside 0..5).
  static std::string labelTextWithStar(std::int64_t star);
  void setLabelTextAndStarViewsWithStar(std::int64_t star);
  bool isTouchesEffectivedPoint(platform::ui::Point p) const;
  // A finger at `p` (the view's co-ordinates): the star under it becomes the score.
  void setLabelTextAndStarViewsWithTouchesPoint(platform::ui::Point p);
  std::shared_ptr<platform::ui::ImageView> starView(int index) const;

  std::weak_ptr<UIScoringStarViewDelegate> delegate;
  std::shared_ptr<platform::ui::Label> descriptionLabel;
  std::uint64_t star = 0;
  float effectiveLeft = 0, effectiveRight = 0, effectiveUp = 0, effectiveDown = 0;

private:
  void addLabelAndStarViews();
};

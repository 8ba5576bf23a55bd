#pragma once
// One entry point for placing a view: on systems older than 8.0 the frame is
// set directly; on newer ones the view stops translating its autoresizing
// mask into constraints and is placed by constraints, which the caller adds
// in its callback. layoutBySizeWithView() adds the two constraints of the
// rectangle's position and size, layoutSingleView() those of its formats, to
// the superview, which solves them at its next layout. Each set-up ends by calling
// layoutSubViewFrame() on views that take part (VMLayoutView).
//
// Also: a view's back frame (kept as the rectangle's text form, zero when
// never set) and its debugging name tag, stored beside the view for as long
// as the view lives. Main thread.

#include "platform/ui/View.h"

#include <functional>
#include <string>
#include <vector>

// A view that lays out its children after being placed.
class VMLayoutView : public platform::ui::View {
public:
  using View::View;
  virtual void layoutSubViewFrame() {}
};

class UIViewLayout {
public:
  // setupFrame(view, rect, {}).
  static bool setupFrame(platform::ui::View& view, const platform::ui::Rect& rect);
  // Below 8.0: sets the frame and answers true. Otherwise leaves the frame,
  // turns off the autoresizing-mask translation, calls `targetAction` when
  // given and answers false.
  static bool setupFrame(platform::ui::View& view, const platform::ui::Rect& rect,
                         const std::function<void()>& targetAction);
  // Below 8.0: setupFrame(view, rect) (so the hook runs twice there);
  // otherwise turns off the autoresizing-mask translation and runs
  // `callback`. Then the hook.
  static void setupFrameCallBack(platform::ui::View& view, const platform::ui::Rect& rect,
                                 const std::function<void()>& callback);
  // Places `subview` of `superview` at `rect` through the constraints
  // "H:|-x-[view(==w)]" and "V:|-y-[view(==h)]"; the formats are recorded.
  static void layoutBySizeWithView(platform::ui::View& superview, platform::ui::View& subview,
                                   const platform::ui::Rect& rect);
  // Places `subview` of `superview` by the constraints of `formats` (visual
  // formats naming the subview "view", in order), from 8.0 on; below, at
  // `rect`. An empty list adds no constraints but still switches the
  // subview to constraints. A format that does not parse is skipped (and
  // logged). The formats are recorded.
  static void layoutSingleView(platform::ui::View& superview, platform::ui::View& subview,
                               const platform::ui::Rect& rect,
                               const std::vector<std::string>& formats);
  // Stores `rect` as the back frame and sets it as the frame.
  static void autoLayoutFrame(platform::ui::View& view, const platform::ui::Rect& rect);

  static void setBackFrame(platform::ui::View& view, const platform::ui::Rect& rect);
  static platform::ui::Rect backFrame(const platform::ui::View& view);
  static void setNameTag(platform::ui::View& view, const std::string& tag);
  static std::string nameTag(const platform::ui::View& view);
  // The constraint formats added to `view` (for tests and dumps).
  static std::vector<std::string> constraintFormats(const platform::ui::View& view);

  // The constraint format of one axis, numbers with six decimals.
  static std::string horizontalFormat(const platform::ui::Rect& rect);
  static std::string verticalFormat(const platform::ui::Rect& rect);

private:
  static bool olderThan8();
  static void layoutHook(platform::ui::View& view);
  // Adds the constraints of `formats` (the subview named "view") to the
  // superview and records the formats; a format that does not parse is
  // skipped and logged.
  static void addFormats(platform::ui::View& superview, platform::ui::View& subview,
                         const std::vector<std::string>& formats);
};

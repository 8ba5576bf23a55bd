#pragma once
// A row of segment buttons that the delegate supplies, with a divider image
// between neighbours; one segment is selected at a time. Looks by
// `segmentType`: 0 plain, 1 a grey bottom line and an orange mark line under
// the selected segment, 2 a rounded orange frame. The type is read once all
// buttons are made, so the delegate may set it while it answers.
// Selecting by index tells nobody; a touch tells the delegate. Main thread;
// make it with VMCustomSegmentedControl::create.
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <memory>
#include <vector>

class VMCustomSegmentedControl;

class CustomSegmentedControlDelegate {
public:
  virtual ~CustomSegmentedControlDelegate() = default;
  virtual std::shared_ptr<platform::ui::Button> buttonFor(VMCustomSegmentedControl& control,
                                                          std::size_t index) = 0;
  virtual void touchUpInsideSegment(VMCustomSegmentedControl& /*control*/, std::size_t /*index*/) {}
};

class VMCustomSegmentedControl : public platform::ui::View {
public:
  // The control's own frame is not set: the caller sets it, then selects.
  static std::shared_ptr<VMCustomSegmentedControl>
  create(std::size_t count, platform::ui::Size segmentSize,
         std::shared_ptr<const platform::ui::Image> dividerImage, int tag,
         const std::shared_ptr<CustomSegmentedControlDelegate>& delegate);
  std::string class_name() const override { return "VMCustomSegmentedControl"; }

  // Out-of-range indices (negative included) change nothing.
  void setSelectedIndex(std::int64_t index);
  void touchUpInsideAction(platform::ui::Button& button);
  void dimAllButtonsExcept(const platform::ui::Button* button);

  std::int32_t segmentType() const { return m_type; }
  void setSegmentType(std::int32_t type) { m_type = type; }
  const std::vector<std::shared_ptr<platform::ui::Button>>& buttons() const { return m_buttons; }
  const std::shared_ptr<platform::ui::Label>& buttomLine() const { return m_bottom_line; }
  const std::shared_ptr<platform::ui::Label>& markLine() const { return m_mark_line; }
  std::shared_ptr<CustomSegmentedControlDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<CustomSegmentedControlDelegate>& d) { m_delegate = d; }

  // The look of type 2 (the platform view has no layer).
  double borderWidth() const { return border_width(); }
  double cornerRadius() const { return corner_radius(); }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;

private:
  std::int32_t m_type = 0;
  std::vector<std::shared_ptr<platform::ui::Button>> m_buttons;
  std::shared_ptr<platform::ui::Label> m_bottom_line;
  std::shared_ptr<platform::ui::Label> m_mark_line;
  std::weak_ptr<CustomSegmentedControlDelegate> m_delegate;
};

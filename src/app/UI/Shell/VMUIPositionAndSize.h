#pragma once
// The shared screen metrics every screen lays itself out from: the landscape
// screen size, the navigation bar's height, the height left below it and the
// distance at which tables start. Computed once, on the first call of
// defaultManager(), from the system type and the main screen's bounds, and
// never again (a later rotation or screen change leaves them as they are).
// Creation is safe against concurrent first calls; afterwards the values are
// read on the main thread. The setters exist for callers that must override a
// value; nothing in the application uses them.

#include "platform/ui/Geometry.h"

class VMUIPositionAndSize {
public:
  static VMUIPositionAndSize& defaultManager();
  // The metrics for system type `systemType` (as VMUtility_SystemInfo answers
  // it) and main-screen bounds of `width` x `height`.
  static VMUIPositionAndSize compute(int systemType, double width, double height);

  double screenW() const { return m_screenW; }
  double screenH() const { return m_screenH; }
  double viewH() const { return m_viewH; }
  double navigationBarH() const { return m_navigationBarH; }
  double tableViewTopDistance() const { return m_tableViewTopDistance; }
  const platform::ui::Rect& screenRect() const { return m_screenRect; }
  const platform::ui::Rect& downloadViewRect() const { return m_downloadViewRect; }

  void setScreenW(double v) { m_screenW = v; }
  void setScreenH(double v) { m_screenH = v; }
  void setViewH(double v) { m_viewH = v; }
  void setNavigationBarH(double v) { m_navigationBarH = v; }
  void setTableViewTopDistance(double v) { m_tableViewTopDistance = v; }
  void setScreenRect(const platform::ui::Rect& r) { m_screenRect = r; }
  void setDownloadViewRect(const platform::ui::Rect& r) { m_downloadViewRect = r; }

private:
  double m_screenW = 0;
  double m_screenH = 0;
  double m_viewH = 0;
  double m_navigationBarH = 0;
  double m_tableViewTopDistance = 0;
  platform::ui::Rect m_screenRect;
  platform::ui::Rect m_downloadViewRect;
};

/*
 * Works out the screen metrics from the system type and the screen's bounds, and keeps one result
 * for the whole process. compute() touches no shared state, so it can be tried with any input.
 */
#include "app/UI/Shell/VMUIPositionAndSize.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"

VMUIPositionAndSize& VMUIPositionAndSize::defaultManager() {
  static std::once_flag once;
  static std::unique_ptr<VMUIPositionAndSize> shared;
  std::call_once(once, [] {
    const auto screen = platform::foundation::Device::current().screen();
    shared = std::make_unique<VMUIPositionAndSize>(
        compute(VMUtility_SystemInfo::currentSystemType(), screen.width, screen.height));
  });
  return *shared;
}

VMUIPositionAndSize VMUIPositionAndSize::compute(int systemType, double w, double h) {
  VMUIPositionAndSize m;
  if (systemType == 8) {
    m.m_screenW = std::max(w, h);
    m.m_screenH = std::min(w, h);
    m.m_navigationBarH = 64;
    m.m_tableViewTopDistance = 64;
  } else {
    // Older systems report portrait bounds.
    m.m_screenW = h;
    m.m_screenH = w;
    if (systemType == 7) {
      m.m_navigationBarH = 64;
      m.m_tableViewTopDistance = 64;
    } else {
      m.m_screenH = w - 20; // the status bar is outside the screen's content
      m.m_navigationBarH = 44;
      m.m_tableViewTopDistance = 0;
    }
  }
  // Derived last, from the values the branch above chose. For type 6 and 768 x 1024 the height is
  // 768 - 20 = 748, which leaves 748 - 44 = 704 below the bar.
  m.m_screenRect = platform::ui::Rect{0, 0, m.m_screenW, m.m_screenH};
  m.m_viewH = m.m_screenH - m.m_navigationBarH;
  m.m_downloadViewRect = platform::ui::Rect{0, m.m_navigationBarH, m.m_screenW, m.m_viewH};
  return m;
}

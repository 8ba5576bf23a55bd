#pragma once
// The loading prompt of a media page's list tab (episodes, related): shown
// over the tab's table while the tab loads and is on screen, put away when
// the tab leaves the screen, shown again when it comes back still loading;
// a tab that comes back with nothing loading retries its play instead.
// A member of the tab; main thread.

#include <functional>
#include <memory>

namespace platform::ui {
class View;
}

class VmpMediaTabLoading {
public:
  bool isLoading() const { return m_isLoading; }
  void setLoading(bool loading) { m_isLoading = loading; }
  // Moves the prompt by `offset` points from its usual place (0: unmoved).
  void setPromptOffset(float offset) { m_offset = offset; }

  // Marks the tab loading and shows the prompt over `over`, unless the tab
  // is off screen (then nothing changes).
  void show(const std::shared_ptr<platform::ui::View>& over);
  // Puts the prompt away (the tab may still be loading).
  void hide();
  // The tab's view_will_appear: the prompt again over `over` when it left
  // while loading, else `retry` when nothing loads.
  void willAppear(const std::shared_ptr<platform::ui::View>& over, const std::function<void()>& retry);
  // The tab's view_did_disappear.
  void didDisappear();

private:
  bool m_isLoading = false;
  bool m_didDisappear = false;
  float m_offset = 0;
};

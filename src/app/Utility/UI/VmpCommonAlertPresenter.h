#pragma once
// Draws the application's common alerts (VmpCommonAlertView) as the
// platform's alert controller, presented over the topmost page: the cancel
// button in the cancel style, the legacy action sheet's further button as a
// destructive one. A tapped button presses the common alert's button, so the
// caller's action runs exactly as when a host presses it; an alert dismissed
// in code leaves the screen. Main thread.

class VmpCommonAlertPresenter {
public:
  // Installs the presenter for every alert shown from now on (start-up).
  static void install();
};

#pragma once
// The tab bar's icon ad as a two-state machine. Each activation (the
// manager's onActive: once at creation, then on every return to the
// foreground) asks for the icon ad anew; a move to the background removes
// the icon. States:
//  - VmpIconNonActiveState: activation switches to shown and requests the
//    ad (its controller made once and reused); it receives every delivery
//    answer and creates the icon from it, unless it was marked by a
//    background event, no ad was found, or the application is not active
//    (an answer that arrives in the background creates nothing).
//  - VmpIconShowState: a background event clears the icon and switches
//    back to non-active.
// createIcon() replaces the icon on screen (the old view leaves its host).
// Main thread; the notifications arrive on it.

#include "app/CommonService/Advt/VmpIconAdController.h"
#include "app/UI/AdvtScreens/VmpIconAdView.h"
#include "platform/ui/Geometry.h"

#include <memory>

class VmpIconManagerImpl;

class VmpIconStateDelegate {
public:
  virtual ~VmpIconStateDelegate() = default;
  virtual void onActive(VmpIconManagerImpl& manager) = 0;
  virtual void onNonActive(VmpIconManagerImpl& manager) = 0;
};

class VmpIconNonActiveState : public VmpIconStateDelegate,
                              public VmpIconAdControllerDelegate,
                              public std::enable_shared_from_this<VmpIconNonActiveState> {
public:
  void onActive(VmpIconManagerImpl& manager) override;
  void onNonActive(VmpIconManagerImpl& manager) override;
  void requestIconDeliverFinished(bool found) override;
  bool onNonAcitved() const { return m_onNonAcitved; }
  const std::shared_ptr<VmpIconAdController>& iconController() const { return m_iconController; }

private:
  bool m_onNonAcitved = false;
  std::weak_ptr<VmpIconManagerImpl> m_managerDelegate;
  std::shared_ptr<VmpIconAdController> m_iconController;
};

class VmpIconShowState : public VmpIconStateDelegate {
public:
  void onActive(VmpIconManagerImpl& manager) override;
  void onNonActive(VmpIconManagerImpl& manager) override;
};

class VmpIconManagerImpl : public std::enable_shared_from_this<VmpIconManagerImpl> {
public:
  // Registers for the foreground and background notifications; the host is held weakly.
  static std::shared_ptr<VmpIconManagerImpl> initWithView(const std::shared_ptr<platform::ui::View>& host,
                                                          const platform::ui::Rect& position);
  ~VmpIconManagerImpl();

  void onActive();
  void onNonActive();

  // What the states ask of the manager.
  void turnToShowIconState() { m_currentState = m_showState; }
  void turnToBackGroundState() { m_currentState = m_nonactiveState; }
  void createIcon(const std::shared_ptr<VmpAdInfoBase>& info);
  void clearIcon();

  const std::shared_ptr<VmpIconAdView>& taoBaoIconView() const { return m_taoBaoIconView; }
  bool isShowing() const { return m_currentState == m_showState; }
  const std::shared_ptr<VmpIconNonActiveState>& nonactiveState() const { return m_nonactiveState; }

private:
  VmpIconManagerImpl() = default;

  std::shared_ptr<VmpIconNonActiveState> m_nonactiveState = std::make_shared<VmpIconNonActiveState>();
  std::shared_ptr<VmpIconShowState> m_showState = std::make_shared<VmpIconShowState>();
  std::shared_ptr<VmpIconStateDelegate> m_currentState = m_nonactiveState;
  std::shared_ptr<VmpIconAdView> m_taoBaoIconView;
  platform::ui::Rect m_taoBaoIconViewFrame;
  std::weak_ptr<platform::ui::View> m_taoBaoIconSuperView;
};

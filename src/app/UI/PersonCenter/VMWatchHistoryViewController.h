#pragma once
// The pop-up watch history: a dimmed backdrop over the screen and the
// history panel (VMWatchHistoryView) under a small pointer, laid over the
// page by the control that opened it. It reads and deletes through the play
// history manager, rebuilds the panel 1 s after a media page has gone
// ("QUITMEDIACONTRO"), opens a record's media page on a tap (and hides), and
// hides on a tap on the backdrop. Main thread; std::make_shared, then init().

#include "app/UI/PersonCenter/VMWatchHistoryView.h"
#include "app/UI/Widgets/VMBaseViewController.h"

#include <memory>
#include <vector>

class VMWatchHistoryViewController : public VMBaseViewController,
                                     public VMWatchHistoryDelegate,
                                     public VmpPlayHistoryUIdelegate {
public:
  using History = VmpPlayHistoryManager::History;
  static constexpr const char* kQuitMediaNotification = "QUITMEDIACONTRO";
  static constexpr double kPanelWidth = 774;
  static constexpr double kPointerOffset = 215;

  std::string class_name() const override { return "VMWatchHistoryViewController"; }
  void init() { loadHistoryData(); }

  // Where the panel lies in the view: its left edge and the pointer's x
  // (both in the view's co-ordinates), and its top (under the host's bar).
  void setPanelPlace(double left, double pointerX, double top);

  void loadHistoryData();
  void reloadTableData();
  void quitMediaContro();
  void updateUI() override { loadHistoryData(); }
  void deleteOneHistory(const History& history) override;
  void deleteAllHistory() override;
  void didSelectHistoryData(const History& history) override;
  void showNoWatchHistoryView(VMWatchHistoryView& panel) override;
  void vmCloseView() override;
  void callDestroy() override;

  const std::vector<History>& playHistoryInfoArray() const { return m_playHistoryInfoArray; }
  const std::shared_ptr<VMWatchHistoryView>& watchView() const { return m_watchView; }
  const std::shared_ptr<platform::ui::Button>& blackButton() const { return m_blackButton; }

protected:
  void view_did_load() override;
  void view_did_appear(bool animated) override;

private:
  void allocWatchView();

  std::vector<History> m_playHistoryInfoArray;
  std::shared_ptr<VMWatchHistoryView> m_watchView;
  std::shared_ptr<platform::ui::Button> m_blackButton;
  std::shared_ptr<platform::ui::View> m_pointer;
  double m_left = 0, m_pointerX = kPointerOffset, m_top = 74;
};

#pragma once
// The hidden diagnostic overlay: a curtain over the screen with the
// streaming kernel's tasks on the left and, on the right, the kernel's
// detail, tracker, peer or task-list text of the selected task, asked for
// every 1.2 s and shown as the kernel bridge reports it. It is dragged off to
// the right edge (16 points stay on screen) and back. The feedback screen
// shows it for "*#73#" and hides it for "*#73#close".
//
// One instance per process, created by the first show and never released;
// its observers and its timer stay active while it is hidden. Main thread
// (texts posted elsewhere are moved to the main thread).
//
// Geometry (S, T: the screen's width and height): frame (S - 16, 0, S + 16, T);
// open at x = -16, closed at x = S - 16.

#include "app/Download/VmpTaskEntity.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UITextCurtain;

// The text panel; it forwards its drags to the curtain, so the curtain can be
// dragged by its text too.
class UIP2PTextView : public platform::ui::Label {
public:
  explicit UIP2PTextView(const platform::ui::Rect& frame) : Label(frame) {}
  std::string class_name() const override { return "UIP2PTextView"; }
};

class UITextCurtain : public platform::ui::Button,
                      public platform::ui::TableViewDataSource,
                      public platform::ui::TableViewDelegate {
public:
  static constexpr const char* kDetailInfo = "Notification_QueryTaskDetailInfo";
  static constexpr const char* kTrackInfo = "Notification_QueryTaskTrackInfo";
  static constexpr const char* kPeerInfo = "Notification_QueryTaskPeerInfo";
  static constexpr const char* kListInfo = "Notification_QueryTaskListInfo";
  static constexpr const char* kCellIdentifier = "_p2pTaskInfoCell_";
  static constexpr double kQueryInterval = 1.2;
  static constexpr double kEdge = 16;

  // Where the tasks come from and where queries go; the defaults use the
  // download manager.
  struct Sources {
    std::function<std::vector<std::shared_ptr<VmpTaskEntity>>()> tasks;
    std::function<void(const std::string& hashId, int queryType)> query;
  };

  // Shows (false) or hides (true) the overlay; showing always opens it.
  static void showOrHideTextCurtain(bool hide);
  static std::shared_ptr<UITextCurtain> current();
  // Drops the process-wide curtain (tests).
  static void releaseInstance();

  explicit UITextCurtain(const platform::ui::Rect& frame);
  std::string class_name() const override { return "UITextCurtain"; }
  void setSources(Sources sources) { m_sources = std::move(sources); }

  void taskButtonPressed(platform::ui::Control& button);
  // Drag positions in the superview's co-ordinates.
  void pushBtnDown(platform::ui::Point position);
  void pushBtnMoved(platform::ui::Point position);
  void pushBtnUp(platform::ui::Point position);
  void inMainThreadShowText(const std::string& text);
  void showMeAndText(const std::string& text);
  void p2pTaskListChanged();
  void onQueryTaskTimer();

  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  int queryType() const { return m_queryType; }
  const std::optional<std::string>& selTaskHashID() const { return m_selTaskHashID; }
  const std::vector<std::shared_ptr<VmpTaskEntity>>& p2pTaskList() const { return m_p2pTaskList; }
  const std::shared_ptr<UIP2PTextView>& myTextView() const { return m_myTextView; }
  const std::shared_ptr<platform::ui::TableView>& taskListTableView() const { return m_taskListTableView; }
  // The five query buttons: Detail, Tracker, Peer, taskList, noQuery.
  const std::vector<std::shared_ptr<platform::ui::Button>>& queryButtons() const { return m_buttons; }
  double openX() const;
  double closedX() const;

private:
  void build();
  void addObserver();
  void setQueryTaskInfoTimer();
  void onInfo(int type, const platform::foundation::Notification& n);
  void animateToX(double x, double duration);

  int m_queryType = 0;
  std::vector<std::shared_ptr<VmpTaskEntity>> m_p2pTaskList;
  std::optional<std::string> m_selTaskHashID;
  std::shared_ptr<UIP2PTextView> m_myTextView;
  std::shared_ptr<platform::ui::TableView> m_taskListTableView;
  std::vector<std::shared_ptr<platform::ui::Button>> m_buttons;
  std::shared_ptr<platform::runloop::Timer> m_querySubInfoTimer;
  platform::ui::Point m_pushBtnDownPos;
  platform::ui::Point m_pushBtnPreCenter;
  std::vector<platform::foundation::Observation> m_observations;
  Sources m_sources;
};

#pragma once
// The comments tab of the media page ("评论", media and short-video pages):
// the users' comments on the page's media or video, 20 a page in the
// server's order, the next page on pull-up while fewer than the server's
// total are shown, and a write bar whose button opens the score panel for a
// logged-in user (the login page otherwise, then the panel 1.5 s after the
// login succeeds). A published comment shows at once at the top.
//
// Paging: page 1 is asked for once while it is in flight (a retry or the
// first appearance during a first-page load sends nothing more); each reply
// is applied by the page its request carried, so a late first page never
// lands after later ones; the comparison with the total counts only rows
// from the server, not comments published here. Main thread;
// std::make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpEntityComments.h"
#include "app/UI/Media/VMCommentCells.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <string>

class VMViewControllerScore;

class VMViewControllerComment : public VMUITableBaseViewController, public platform::ui::TableViewDelegate {
public:
  static constexpr int kPageSize = 20;
  static constexpr double kLoginReopenDelay = 1.5;
  static constexpr const char* kScoreSucceeded = "ScoreOperationSucceedNotification";
  static constexpr const char* kLoginSucceeded = "User_Login_Success_Notify";
  static constexpr const char* kToLoginAgain = "UserToLoginAgain";
  static constexpr const char* kWriteText = "发表评论...";

  // `word`: the page's template word (play template through the shared model).
  VMViewControllerComment(std::string mid, const std::string& word);
  ~VMViewControllerComment() override;
  std::string class_name() const override { return "VMViewControllerComment"; }

  void loadData();
  void onFetchCommentsCompleted(const VMDisToUIDelegateEntity& result, std::int64_t page);
  void loadDataFinished(const VMDisToUIDelegateEntity& result);
  void loadDataFailed();
  void retryButtonDown() override;
  bool shouldReloadMore(platform::ui::ScrollView& table) override;
  void reloadTableViewDataSourcePullup(platform::ui::ScrollView& table) override;

  void BtnClick();
  void toLogin();
  void loginSucc();
  void scoreSucc(const platform::foundation::Value& object);
  void showLoading();
  void hidLoading();

  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  void scroll_view_did_scroll(platform::ui::ScrollView& s) override { scrollViewDidScroll(s, m_isLoading); }
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& s) override { refreshHeaderViewTimeText(s); }
  void scroll_view_did_end_dragging(platform::ui::ScrollView& s, bool d) override { scrollViewDidEndDragging(s, d); }

  const std::string& mediaid() const { return m_mediaid; }
  int type() const { return m_type; }
  std::int64_t page() const { return m_page; }
  bool isLoading() const { return m_isLoading; }
  std::int64_t totalCommentsCount() const { return m_total; }
  const std::shared_ptr<VmpEntityComments>& commentsData() const { return m_commentsData; }
  const std::shared_ptr<VMViewControllerScore>& score() const { return m_score; }
  const std::shared_ptr<VMDataSourceComment>& tableDataSource() const { return m_dataSource; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_table; }
  const std::shared_ptr<platform::ui::Button>& submmitButton() const { return m_submit; }

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void createViews();
  void createSubmmitButton();

  std::string m_mediaid;
  int m_type = 0;
  std::int64_t m_page = 1;
  bool m_isLoading = false;
  bool m_firstPageLoading = false;
  std::int64_t m_requested = 0; // the page in flight (0: none)
  std::size_t m_serverRows = 0; // rows of the list that came from the server (not the user's own)
  bool m_willAppear = false;
  bool m_didDisappear = false;
  bool m_isLoginSuccessed = false;
  std::int64_t m_total = 0;
  std::shared_ptr<VmpEntityComments> m_commentsData;
  std::shared_ptr<VMViewControllerScore> m_score;
  std::shared_ptr<VMDataSourceComment> m_dataSource = std::make_shared<VMDataSourceComment>();
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<platform::ui::Button> m_submit;
};

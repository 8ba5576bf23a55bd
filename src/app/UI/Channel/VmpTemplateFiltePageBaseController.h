#pragma once
// The filter page base of the channels' all-items pages: the filter panel
// over the table, its defaults and the user's choices as request parameters
// ("channel", "order" and each filter's code), and the paged cycle that a
// new choice restarts. Main thread; std::make_shared.

#include "app/UI/Channel/VMTemplatePageBaseController.h"
#include "app/UI/Channel/VmpFilteViewController.h"

class VmpTemplateFiltePageBaseController : public VMTemplatePageBaseController,
                                           public VmpFilteViewProtocol {
public:
  using VMTemplatePageBaseController::VMTemplatePageBaseController;
  std::string class_name() const override { return "VmpTemplateFiltePageBaseController"; }
  bool pullDownChecksNetwork() const override { return true; }
  // The channel page's filter button: closes an open panel, else opens it
  // (online, once the panel has its data).
  void filteBtnAction();
  void changeToNoFilteState();
  const pf::Dictionary& userFiltedDic() const { return m_userFiltedDic; }

  // The panel's sort options and defaults: page 1 is asked with them and
  // the channel page gets its sort segments.
  void initSortDataAndDefaultFilteOptions() override;
  void filteFinishedAndUpdateData(const pf::Dictionary& choices) override;
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) override;
  void reloadData_ExtraOperation() override;
  void retryButtonDown() override;
  void scrollToTop(bool animated) override;
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& scrollView) override;

protected:
  void view_did_load() override;
  virtual void addRefreash() {}
  void addRequestParameters(pf::Dictionary& query, std::uint64_t page) const override;
  // Opens the panel when online and its data is in.
  void showFilteViewWhenReady();
};

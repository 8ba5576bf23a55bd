/*
 * Turns the filter panel's defaults and the user's choices into request parameters, and asks for
 * the list again when they change. The panel is created as the view loads;
 * initSortDataAndDefaultFilteOptions then sends the first request, and later choices come in
 * through filteFinishedAndUpdateData. Both store into m_userFiltedDic before they ask, because
 * addRequestParameters copies that dictionary into the query. m_isFilteShow decides whether a
 * button press opens or closes the panel and where the list comes to rest.
 */
#include "app/UI/Channel/VmpTemplateFiltePageBaseController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VMChannelPageHelpers.h"

namespace ui = platform::ui;

void VmpTemplateFiltePageBaseController::view_did_load() {
  VMTemplatePageBaseController::view_did_load();
  addRefreash();
  createFilteViewOn(VMChannelHooks::shared().curTemplateType());
}

void VmpTemplateFiltePageBaseController::filteBtnAction() {
  if (m_isFilteShow) {
    hideFilteView();
  } else {
    showFilteViewWhenReady();
  }
}

// Offline, or before the panel has its data, a press does nothing: no tip, and no opening later
// on.
void VmpTemplateFiltePageBaseController::showFilteViewWhenReady() {
  if (VMChannelHooks::shared().isNetAvailable() && m_filteController && m_filteController->isInitialComplete()) {
    showFilteView();
  }
}

void VmpTemplateFiltePageBaseController::changeToNoFilteState() {
  if (m_isFilteShow) hideFilteView();
}

void VmpTemplateFiltePageBaseController::initSortDataAndDefaultFilteOptions() {
  if (auto sort = m_filteController->sortFilteData()) {
    const auto& options = sort->options ? *sort->options : std::vector<std::shared_ptr<VmpFilteItemEntity>>{};
    for (std::size_t i = 0; i < options.size(); ++i) {
      // With option ids a, b, c and b selected, the index becomes 1 and "order" is sent as b.
      // Without a match the index keeps its former value and "order" is not set here.
      if (options[i] && options[i]->optionId && sort->selected && *options[i]->optionId == *sort->selected) {
        m_defaultSelectedIndex = i;
        m_userFiltedDic["order"] = *sort->selected;
        break;
      }
    }
    addFilteChoices(m_filteController->defaultFilteOptions());
  }
  requestDataWithLoadingIndicator();
  if (auto d = channelDetailControllerDelegate()) {
    auto sort = m_filteController->sortFilteData();
    d->initialSortDataAndCreateSortSegmentedControl(
        sort && sort->options ? *sort->options : std::vector<std::shared_ptr<VmpFilteItemEntity>>{},
        m_defaultSelectedIndex);
  }
}

void VmpTemplateFiltePageBaseController::filteFinishedAndUpdateData(const pf::Dictionary& choices) {
  // Stored before the network check, so choices made offline stay in m_userFiltedDic for the next
  // request.
  addFilteChoices(choices);
  if (!VMChannelHooks::shared().isNetAvailable()) {
    showNoNetTip();
    return;
  }
  scrollToFilteStateTop();
  restartRequests();
  requestDataWithLoadingIndicator();
}

void VmpTemplateFiltePageBaseController::addRequestParameters(pf::Dictionary& query, std::uint64_t) const {
  query["channel"] = m_channelId;
  for (const auto& [k, v] : m_userFiltedDic) query[k] = v;
}

void VmpTemplateFiltePageBaseController::reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) {
  hideDefaultImage(*view());
  hideDefaultImage(*m_tableView);
  m_tableView->set_scroll_enabled(true);
  // Clamped before the unsigned cast, which would turn -1 into a huge count.
  if (auto total = totalMedias(result)) m_totalNum = std::uint64_t(std::max<std::int64_t>(0, pf::Value(*total).to_int(0)));
  mergePage(std::uint64_t(std::max<std::int64_t>(0, result.assistantObj.to_int(0))), requestedData(result));
  m_tableView->reload_data();
  // A preloaded page must not move the list under the user's finger, so it is left out.
  if ((m_isFilteShow || m_isFilteShowAnimating) && !m_isPreLoadData) scrollToFilteStateTop();
  handleRequestSuccess(result, true);
}

void VmpTemplateFiltePageBaseController::reloadData_ExtraOperation() { showRefreshLabel(*m_tableView, true); }

void VmpTemplateFiltePageBaseController::retryButtonDown() {
  if (!VMChannelHooks::shared().isNetAvailable()) {
    showNoNetTip();
  } else if (m_filteController && m_filteController->sortFilteData()) {
    // With sort data present only the list is missing; otherwise the panel's data has to come
    // first.
    requestDataWithLoadingIndicator();
  } else if (m_filteController) {
    m_filteController->requestData();
  }
}

void VmpTemplateFiltePageBaseController::scrollToTop(bool animated) {
  if (getTableViewRowCount() == 0) return;
  if (m_isFilteShow && !m_userFiltedDic.empty()) {
    scrollToFilteStateTop();
  } else {
    VMTemplatePageBaseController::scrollToTop(animated);
  }
}

void VmpTemplateFiltePageBaseController::scroll_view_will_begin_dragging(ui::ScrollView& scrollView) {
  refreshHeaderViewTimeText(scrollView);
  if (m_isFilteShow && !m_isAnimating) hideFilteView();
}

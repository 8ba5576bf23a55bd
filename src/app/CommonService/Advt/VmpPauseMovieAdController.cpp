/*
 * Finds one ad for the pause screen, in one or two requests. p_reqAdvtDeliver() clears the old
 * state and asks for the placement; p_setAdvtInfoAndMaterialInfo() picks an entry, and for kind 2
 * a second request fetches the content before the delegate is told. Both answers pass
 * dropAnswer(), which relies on m_generation, m_answered and m_cancelled. Readers should go by
 * pauseAdType() first, since it says which of the held pointers counts.
 */
#include "app/CommonService/Advt/VmpPauseMovieAdController.h"

#include "app/CommonService/Advt/VmpAdDeliverParameters.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/CommonService/Advt/VmpTaoBaoRequestParameters.h"
#include "platform/Dispatch.h"

std::shared_ptr<VmpPauseMovieAdController>
VmpPauseMovieAdController::initWithDelegate(std::weak_ptr<VMPauseMovieAdvtControllerDelegate> d) {
  // The constructor is private, so std::make_shared cannot reach it. The object must still be
  // owned by a shared_ptr, because weak_from_this() is used for the completions.
  auto c = std::shared_ptr<VmpPauseMovieAdController>(new VmpPauseMovieAdController());
  c->m_delegate = std::move(d);
  return c;
}

bool VmpPauseMovieAdController::shouldRequestDeliver(bool isLocalMedia) const {
  return VmpAdDeliverRoad::deliverUrl(isLocalMedia ? kLocalPlacement : kOnlinePlacement).has_value();
}

void VmpPauseMovieAdController::requestDeliverWithMtype(const Text& mtype, const Text& mid, bool isLocalMedia) {
  p_reqAdvtDeliver(mtype, mid, std::nullopt, std::nullopt, std::nullopt, std::nullopt, isLocalMedia);
}

void VmpPauseMovieAdController::requestDeliverWithVideotype(const Text& vtype, const Text& vid, const Text& mtype,
                                                            const Text& mid, bool isLocalMedia) {
  // The order changes here: the media pair goes before the video pair. All four have the same
  // type, so the compiler would not notice a swap.
  p_reqAdvtDeliver(mtype, mid, vtype, vid, std::nullopt, std::nullopt, isLocalMedia);
}

void VmpPauseMovieAdController::requestDeliverWithLivetype(const Text& ltype, const Text& lid) {
  // Live channels have no local form, so they always ask for the online placement.
  p_reqAdvtDeliver(std::nullopt, std::nullopt, std::nullopt, std::nullopt, ltype, lid, false);
}

void VmpPauseMovieAdController::clearAdInfo() {
  m_adInfo.reset();
  m_taobaoAPIAdInfo.reset();
  m_taobaoAPIData.reset();
  m_taobaoAPIPromoter.reset();
  m_taobaoSDKAdInfo.reset();
  m_domobAdInfo.reset();
  m_tencentAdInfo.reset();
  m_pauseAdType = 0;
  // A new request lifts an earlier cancel; otherwise its answers would be dropped too.
  m_cancelled = false;
}

void VmpPauseMovieAdController::p_reqAdvtDeliver(const Text& mtype, const Text& mid, const Text& vtype,
                                                 const Text& vid, const Text& ltype, const Text& lid,
                                                 bool isLocalMedia) {
  clearAdInfo();
  // The number is captured by the completions, which lets an answer be matched to the request that
  // caused it.
  const std::uint64_t generation = ++m_generation;
  m_answered = false;
  // The caller asked shouldRequestDeliver; a configuration lost since then
  // sends nothing and tells nothing, as a request never answered.
  const std::int64_t ap = isLocalMedia ? kLocalPlacement : kOnlinePlacement;
  const auto url = VmpAdDeliverRoad::deliverUrl(ap);
  if (!url) return;
  const VmpAdDeliverParameters parameters(mtype, mid, vtype, vid, ltype, lid, false, false);
  std::weak_ptr<VmpPauseMovieAdController> weak = weak_from_this();
  VmpAdDeliverRoad::requestPlacement(
      kDeliverKey, ap, *url, parameters.parameters(), [weak, generation](const VMDisToUIDelegateEntity& r) {
    if (auto me = weak.lock()) me->requestDeliverFinished(generation, r);
  });
}

void VmpPauseMovieAdController::cancelDeliverRequest() {
  // The hook is asked to cancel the second request alone; an answer to the delivery request may
  // still arrive and is dropped because of this flag.
  m_cancelled = true;
  VmpAdDeliverRoad::hooks().cancel(kTaoBaoKey);
}

bool VmpPauseMovieAdController::dropAnswer(std::uint64_t generation, const VMDisToUIDelegateEntity& r) const {
  // If request 1 is followed by request 2, m_generation is 2 and a late answer carrying 1 is
  // dropped, so it cannot fill in an ad for the wrong media.
  return generation != m_generation || m_answered || m_cancelled || r.returnType == 2;
}

void VmpPauseMovieAdController::tellDelegate() {
  // Set before the call, because the delegate may start a new request from inside it; setting it
  // afterwards would mark that new request as answered.
  m_answered = true;
  if (auto d = m_delegate.lock()) d->reqPauseMovieInfoFinshed(m_pauseAdType);
}

void VmpPauseMovieAdController::requestDeliverFinished(std::uint64_t generation, const VMDisToUIDelegateEntity& r) {
  if (dropAnswer(generation, r)) return;
  if (r.returnType == 1) {
    tellDelegate();
    return;
  }
  // Answers of the response cache may name ads that are over: only the
  // network's are acted on.
  if (r.dataSourceType != 2) return;
  p_setAdvtInfoAndMaterialInfo(r.returnObj);
  // The pick has no content yet, so the delegate is not told and m_answered stays false, which
  // lets the second answer through dropAnswer().
  if (m_pauseAdType == 2) {
    p_requsetAdvtInfoFromTaoBao(generation);
    return;
  }
  tellDelegate();
}

void VmpPauseMovieAdController::p_setAdvtInfoAndMaterialInfo(const VMEntityRef& answer) {
  const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(answer);
  // Leaves the kind at 0, as clearAdInfo() set it, so the delegate is told that there is no ad.
  if (!list || !list->advtPlacements || list->advtPlacements->empty()) return;
  const auto& placement = list->advtPlacements->front();
  m_pauseAdType = 0;
  if (!placement || !placement->ad_list || placement->ad_list->empty()) return;
  std::shared_ptr<VmpAdInfoBase> other;
  int otherKind = 0;
  for (const auto& entry : *placement->ad_list) {
    if (!entry || !entry->isValid()) continue;
    if (auto own = std::dynamic_pointer_cast<VmpPauseAdInfo>(entry)) {
      m_adInfo = own;
      m_pauseAdType = 1;
      return;
    }
    // The loop goes on after another kind was found, since an own ad further back still wins:
    // kinds 5, 1 give 1, while kinds 4, 5 give 4.
    if (other) continue;
    if (std::dynamic_pointer_cast<VmpTaoBao_2AdInfo>(entry))
      otherKind = 2;
    else if (std::dynamic_pointer_cast<VmpDuomeng_pauseAdInfo>(entry))
      otherKind = 4;
    else if (std::dynamic_pointer_cast<VmpTaobao_pausedAdInfo>(entry))
      otherKind = 3;
    else if (std::dynamic_pointer_cast<VmpTencentPauseAdInfo>(entry))
      otherKind = 5;
    // A valid entry of none of the four classes does not take the place; the search continues
    // behind it.
    if (otherKind != 0) other = entry;
  }
  m_pauseAdType = otherKind;
  switch (otherKind) {
  case 2: m_taobaoAPIAdInfo = std::dynamic_pointer_cast<VmpTaoBao_2AdInfo>(other); break;
  case 3: m_taobaoSDKAdInfo = std::dynamic_pointer_cast<VmpTaobao_pausedAdInfo>(other); break;
  case 4: m_domobAdInfo = std::dynamic_pointer_cast<VmpDuomeng_pauseAdInfo>(other); break;
  case 5: m_tencentAdInfo = std::dynamic_pointer_cast<VmpTencentPauseAdInfo>(other); break;
  default: break;
  }
}

void VmpPauseMovieAdController::p_requsetAdvtInfoFromTaoBao(std::uint64_t generation) {
  const VmpTaoBaoRequestParameters parameters(m_taobaoAPIAdInfo ? m_taobaoAPIAdInfo->slot_id : std::nullopt);
  std::weak_ptr<VmpPauseMovieAdController> weak = weak_from_this();
  VmpAdDeliverRoad::hooks().send(kTaoBaoKey, parameters.parameters(), {},
                                 [weak, generation](const VMDisToUIDelegateEntity& r) {
                                   if (auto me = weak.lock()) me->requestTBFinished(generation, r);
                                 });
}

void VmpPauseMovieAdController::requestTBFinished(std::uint64_t generation, const VMDisToUIDelegateEntity& r) {
  if (dropAnswer(generation, r)) return;
  if (r.returnType == 1) {
    // m_taobaoAPIAdInfo stays set after this failure, so its presence alone does not mean that
    // there is an ad to show.
    m_pauseAdType = 0;
    tellDelegate();
    return;
  }
  if (r.dataSourceType != 2) return;
  // Kind 2 is restored below only when a valid promoter turns up. A wrong status, a missing list
  // or a list without a valid promoter ends as 0.
  m_pauseAdType = 0;
  const auto data = std::dynamic_pointer_cast<VmpAdTBAliMMData>(r.returnObj);
  if (data && data->status.to_int() == 1 && data->promoters) {
    for (const auto& promoter : *data->promoters) {
      if (!promoter || !promoter->isValid()) continue;
      m_taobaoAPIPromoter = promoter;
      // The whole data object is kept beside the chosen promoter, so both can be read through
      // their accessors.
      m_taobaoAPIData = data;
      m_pauseAdType = 2;
      break;
    }
  }
  tellDelegate();
}

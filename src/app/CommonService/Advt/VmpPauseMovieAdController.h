#pragma once
// Fetches the ad the player shows while the user pauses a media, a video or
// a live channel. The delivery answer may offer entries of several ad
// networks; the controller picks one by a fixed rule (the service's own ad
// wins; otherwise the first valid entry of another kind), asks the
// e-commerce ad API for the content when the pick is an entry of that API,
// and tells its delegate the kind it holds (pauseAdType). One answer per
// request reaches the delegate: the first one (a cached answer counts like
// the network's); nothing after cancelDeliverRequest. Main thread.

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/CommonService/Advt/VmpAdTBAliMMData.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMPauseMovieAdvtControllerDelegate {
public:
  virtual ~VMPauseMovieAdvtControllerDelegate() = default;
  // 0 none, 1 own, 2 e-commerce API, 3 e-commerce SDK, 4 other network, 5 native ad network.
  virtual void reqPauseMovieInfoFinshed(int kind) = 0;
};

class VmpPauseMovieAdController : public std::enable_shared_from_this<VmpPauseMovieAdController> {
public:
  static constexpr std::uint64_t kDeliverKey = 67;
  static constexpr std::uint64_t kTaoBaoKey = 69;
  static constexpr std::int64_t kOnlinePlacement = 7;
  static constexpr std::int64_t kLocalPlacement = 8;

  static std::shared_ptr<VmpPauseMovieAdController> initWithDelegate(std::weak_ptr<VMPauseMovieAdvtControllerDelegate> d);

  using Text = std::optional<std::string>;
  bool shouldRequestDeliver(bool isLocalMedia) const;
  void requestDeliverWithMtype(const Text& mtype, const Text& mid, bool isLocalMedia);
  void requestDeliverWithVideotype(const Text& vtype, const Text& vid, const Text& mtype, const Text& mid,
                                   bool isLocalMedia);
  void requestDeliverWithLivetype(const Text& ltype, const Text& lid);
  void cancelDeliverRequest();

  int pauseAdType() const { return m_pauseAdType; }
  const std::shared_ptr<VmpPauseAdInfo>& adInfo() const { return m_adInfo; }
  const std::shared_ptr<VmpTaoBao_2AdInfo>& taobaoAPIAdInfo() const { return m_taobaoAPIAdInfo; }
  const std::shared_ptr<VmpAdTBAliMMData>& taobaoAPIData() const { return m_taobaoAPIData; }
  const std::shared_ptr<VmpAdTBAliMMPromoter>& taobaoAPIPromoter() const { return m_taobaoAPIPromoter; }
  const std::shared_ptr<VmpTaobao_pausedAdInfo>& taobaoSDKAdInfo() const { return m_taobaoSDKAdInfo; }
  const std::shared_ptr<VmpDuomeng_pauseAdInfo>& duomengAdInfo() const { return m_domobAdInfo; }
  const std::shared_ptr<VmpTencentPauseAdInfo>& tencentAdInfo() const { return m_tencentAdInfo; }

private:
  VmpPauseMovieAdController() = default;
  void p_reqAdvtDeliver(const Text& mtype, const Text& mid, const Text& vtype, const Text& vid, const Text& ltype,
                        const Text& lid, bool isLocalMedia);
  void clearAdInfo();
  bool dropAnswer(std::uint64_t generation, const VMDisToUIDelegateEntity& r) const;
  void requestDeliverFinished(std::uint64_t generation, const VMDisToUIDelegateEntity& r);
  void p_setAdvtInfoAndMaterialInfo(const VMEntityRef& answer);
  void p_requsetAdvtInfoFromTaoBao(std::uint64_t generation);
  void requestTBFinished(std::uint64_t generation, const VMDisToUIDelegateEntity& r);
  void tellDelegate();

  std::weak_ptr<VMPauseMovieAdvtControllerDelegate> m_delegate;
  int m_pauseAdType = 0;
  bool m_cancelled = false;
  bool m_answered = true;
  std::uint64_t m_generation = 0;
  std::shared_ptr<VmpPauseAdInfo> m_adInfo;
  std::shared_ptr<VmpTaoBao_2AdInfo> m_taobaoAPIAdInfo;
  std::shared_ptr<VmpAdTBAliMMData> m_taobaoAPIData;
  std::shared_ptr<VmpAdTBAliMMPromoter> m_taobaoAPIPromoter;
  std::shared_ptr<VmpTaobao_pausedAdInfo> m_taobaoSDKAdInfo;
  std::shared_ptr<VmpDuomeng_pauseAdInfo> m_domobAdInfo;
  std::shared_ptr<VmpTencentPauseAdInfo> m_tencentAdInfo;
};

#pragma once
// Report managers: one per shown ad, driven by the screen that shows it with
// shown / one more second / ended / clicked. Every report call does nothing
// while no ad is set (isValid() false). A showing starts with reset() and
// setAdInfo() and ends with the next reset().
//  - VmpCommonReportManager: a single view report (second 0) per showing.
//  - VmpCommonReportManager2: start, per-second and end reports.
//  - VmpFocusImgAdReportManager: a view report every time it is asked.
//  - VmpTypedAdReportManager<Base, Info>: the per-placement managers, which
//    only fix the type of the ad they hold.
// Main thread; no locks.

#include "app/CommonService/Advt/VmpAdClickReporter.h"
#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/CommonService/Advt/VmpAdViewReporter.h"

#include <cstdint>
#include <memory>

class VmpAdReportManagerBase {
public:
  virtual ~VmpAdReportManagerBase() = default;

  virtual void reset();
  bool isValid() const { return m_isValid; }
  const VmpAdViewReporter& adViewReport() const { return m_adViewReport; }
  const VmpAdClickReporter& adClickReport() const { return m_adClickReport; }
  const std::shared_ptr<VmpAdInfoBase>& baseAdInfo() const { return m_baseAdInfo; }

protected:
  // Stores the ad and hands its monitors to the reporters (null: nothing
  // changes). Does not reset the reporters.
  void p_setAdBaseInfo(std::shared_ptr<VmpAdInfoBase> ad);

  VmpAdViewReporter m_adViewReport;
  VmpAdClickReporter m_adClickReport;
  std::shared_ptr<VmpAdInfoBase> m_baseAdInfo;
  bool m_isValid = false;
};

class VmpCommonReportManager : public VmpAdReportManagerBase {
public:
  virtual void viewReport();
  void clickReport();
};

class VmpCommonReportManager2 : public VmpAdReportManagerBase {
public:
  void reset() override;
  void startReport();
  void posReport(std::int64_t position);
  void endReport(double duration);
  void clickReport();
  std::int64_t lastRepotPoint() const { return m_lastRepotPoint; }

private:
  std::int64_t m_lastRepotPoint = -1;
};

template <class Base, class Info>
class VmpTypedAdReportManager : public Base {
public:
  void setAdInfo(std::shared_ptr<Info> ad) { this->p_setAdBaseInfo(std::move(ad)); }
  std::shared_ptr<Info> adInfo() const { return std::dynamic_pointer_cast<Info>(this->m_baseAdInfo); }
};

using VmpLaunchAdReportManager = VmpTypedAdReportManager<VmpCommonReportManager2, VmpLaunchAdInfo>;
using VmpPrerolladReportManager = VmpTypedAdReportManager<VmpCommonReportManager2, VmpPrerollAdInfo>;
using VmpIconAdReportManager = VmpTypedAdReportManager<VmpCommonReportManager, VmpIconAdInfo>;
using VmpPauseMovieAdReportManager = VmpTypedAdReportManager<VmpCommonReportManager, VmpPauseAdInfo>;
using VmpTaoBao_PausedAdReportManager = VmpTypedAdReportManager<VmpCommonReportManager, VmpTaobao_pausedAdInfo>;
using VmpTencent_PauseAdReportManager = VmpTypedAdReportManager<VmpCommonReportManager, VmpTencentPauseAdInfo>;
// The home page's feed ads: one view report per showing, and clicks.
using VmpFrontPageFeedsAdReportManager = VmpTypedAdReportManager<VmpCommonReportManager, VmpFrontPageFeedsAdInfo>;

// The home page's focus banner, its pictures and its videos: every
// viewReport() reports second 0 again (one report per time the banner item
// becomes visible).
template <class Info>
class VmpRearmedAdReportManager : public VmpTypedAdReportManager<VmpCommonReportManager, Info> {
public:
  void viewReport() override {
    if (!this->m_isValid) return;
    auto ad = this->m_baseAdInfo;
    VmpCommonReportManager::viewReport();
    this->reset();
    this->p_setAdBaseInfo(std::move(ad));
  }
};
using VmpFocusImgAdReportManager = VmpRearmedAdReportManager<VmpFocusAdInfo>;
using VmpFouceVideoAdReportManager = VmpRearmedAdReportManager<VmpFoucevideoAdInfo>;

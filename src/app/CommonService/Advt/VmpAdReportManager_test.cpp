/*
 * Checks the path from parsed ad data through the managers to what is finally sent. The fixture's
 * two records, direct sends and SDK events, are compared as exact lists, so order and repeats
 * count as much as content. Further tests cover the default SDK's diagnostics and the time
 * parameter of a view URL on their own.
 */
#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/CommonService/Advt/VmpAdvtTestSupport.h"
#include "app/Utility/SafeParser.h"
#include "platform/PlatformLog.h"

namespace {

class ReportTest : public advt_test::AdvtFixture {
protected:
  // Wraps the monitor JSON in a minimal ad and runs it through the real parser. The result is null
  // if the parsed ad is not an Info, so ap and Info have to match.
  template <class Info>
  std::shared_ptr<Info> ad(std::int64_t ap, const std::string& monitors) {
    const auto dic = SafeParser::JSONObjectWithString(R"({"ad_type":"velmorin","monitor":)" + monitors + "}");
    return std::dynamic_pointer_cast<Info>(VmpAdInfoBase::adInfoWithDic(*dic, ap));
  }
  // A pre-roll with view monitors at 0, 5 and the end (own report server),
  // one miaozhen view at 3 and two clicks.
  std::shared_ptr<VmpPrerollAdInfo> preroll() {
    // Two entries must stay silent: point 4, whose provider differs in case, and point 2, which
    // has no URL. The monitors are out of time order on purpose of matching by point, not by
    // position.
    return ad<VmpPrerollAdInfo>(5, R"({"view":[
        {"point":0,"url":"http://r/v0","provider":"velmorin"},
        {"point":5,"url":"http://r/v5?","provider":"velmorin"},
        {"point":3,"url":"http://mz/v3","provider":"miaozhen"},
        {"point":4,"url":"http://mz/v4","provider":"Miaozhen"},
        {"point":2,"provider":"general"},
        {"point":-1,"url":"http://r/end","provider":"velmorin"}],
      "click":[{"url":"http://g/c","provider":"general"},{"url":"http://am/c","provider":"admaster"}]})");
  }
  // Direct sends come first and SDK events after them, so the order between the two groups says
  // nothing about time.
  std::vector<std::string> all() const {
    std::vector<std::string> out = direct;
    out.insert(out.end(), sdk->events.begin(), sdk->events.end());
    return out;
  }
};

TEST_F(ReportTest, PrerollPlayedToTheEnd) {
  VmpPrerolladReportManager m;
  m.setAdInfo(preroll());
  m.startReport();
  // The manager's count is already 0, so a second start sends nothing.
  m.startReport();
  EXPECT_EQ(direct, (std::vector<std::string>{"http://r/v0?t=0"}));
  m.posReport(2);
  m.posReport(7); // seconds 3..7 in order
  // Going back to 6 after 7 leaves the loop unentered, and the monitor at 5 is not sent again.
  m.posReport(6);
  EXPECT_EQ(direct, (std::vector<std::string>{"http://r/v0?t=0", "http://r/v5?t=5000"}));
  EXPECT_EQ(sdk->events, (std::vector<std::string>{"view http://mz/v3"}));
  m.endReport(15);
  // The first end call walks seconds 8 to 15, which have no monitors, then sends the end URL. This
  // one finds the end already reported, so the total stays at three.
  m.endReport(15);
  EXPECT_EQ(direct.back(), "http://r/end?t=15000");
  EXPECT_EQ(direct.size(), 3u);
}

TEST_F(ReportTest, EndReportEdges) {
  struct Case {
    std::int64_t posBefore; // -1: never started
    double end;
    std::vector<std::string> direct;
  };
  // 0.04 is under the 0.05 second minimum and sends nothing, while 0.05 itself counts and first
  // sends second 0 although nothing was started. The end URL carries the exact duration, 3.6 as
  // 3600, not the last whole second. The miaozhen view at 3 goes to the SDK, so it is absent from
  // these lists.
  const Case cases[] = {
      {-1, 0.04, {}},
      {-1, 0.05, {"http://r/v0?t=0", "http://r/end?t=50"}},
      {3, 3.6, {"http://r/v0?t=0", "http://r/end?t=3600"}},
      {-1, 5.2, {"http://r/v0?t=0", "http://r/v5?t=5000", "http://r/end?t=5200"}},
  };
  for (const auto& c : cases) {
    direct.clear();
    VmpPrerolladReportManager m;
    m.setAdInfo(preroll());
    if (c.posBefore >= 0) m.posReport(c.posBefore);
    m.endReport(c.end);
    EXPECT_EQ(direct, c.direct) << c.end;
  }
}

TEST_F(ReportTest, SingleViewClicksAndReset) {
  VmpIconAdReportManager icon;
  icon.viewReport(); // no ad: nothing
  icon.clickReport();
  EXPECT_TRUE(all().empty());
  auto iconAd = ad<VmpIconAdInfo>(1, R"({"view":[{"point":0,"url":"http://g/v","provider":"general"}],
      "click":[{"url":"http://g/c","provider":"general"},{"url":"http://mz/c","provider":"miaozhen"}]})");
  icon.setAdInfo(iconAd);
  icon.viewReport();
  // Second 0 is already behind the reporter, so this sends nothing; the two clicks below are both
  // sent, each to both click monitors.
  icon.viewReport();
  icon.clickReport();
  icon.clickReport();
  EXPECT_EQ(direct, (std::vector<std::string>{"http://g/v", "http://g/c", "http://g/c"}));
  EXPECT_EQ(sdk->events, (std::vector<std::string>{"click http://mz/c", "click http://mz/c"}));
  icon.reset();
  // The reset dropped the ad, so the count of direct sends stays at 3.
  icon.viewReport();
  EXPECT_EQ(direct.size(), 3u);

  direct.clear();
  VmpFocusImgAdReportManager focus;
  focus.setAdInfo(ad<VmpFocusAdInfo>(2, R"({"view":[{"point":0,"url":"http://g/f","provider":"general"}]})"));
  focus.viewReport();
  // Unlike the icon manager, this one resets and stores the same ad again after each view, which
  // makes second 0 due once more.
  focus.viewReport();
  EXPECT_EQ(direct, (std::vector<std::string>{"http://g/f", "http://g/f"}));

  // The banner's video ads are re-armed the same way.
  direct.clear();
  VmpFouceVideoAdReportManager video;
  video.viewReport();
  EXPECT_TRUE(direct.empty());
  video.setAdInfo(ad<VmpFoucevideoAdInfo>(3, R"({"view":[{"point":0,"url":"http://g/fv","provider":"general"},
      {"point":-1,"url":"http://g/fv-end","provider":"general"}],"click":[{"url":"http://g/fvc","provider":"general"}]})"));
  // Each view goes no further than second 0, so the end monitor at -1 does not appear in the
  // expected list. The click still works afterwards because re-arming also hands the click
  // monitors back.
  video.viewReport();
  video.viewReport();
  video.clickReport();
  EXPECT_EQ(direct, (std::vector<std::string>{"http://g/fv", "http://g/fv", "http://g/fvc"}));
}

// With no measurement service installed, the default monitoring SDK sends
// nothing; with diagnostics on it writes each call, off it writes nothing.
TEST(AdMonitorSdk, TheDefaultWritesEveryCallAsADiagnostic) {
  std::vector<std::string> lines;
  // Declared after the vector it writes to, so it is destroyed first and holds no dangling
  // reference.
  platform::ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  VmpAdMonitorSdk sdk;
  {
    // The inner block ends the off setting before diagnostics are switched on below.
    platform::ScopedDiagnostics off(false);
    sdk.viewTrack("http://mz/quiet");
    EXPECT_TRUE(lines.empty());
  }
  platform::ScopedDiagnostics on;
  sdk.setConfigURL("http://mz/config");
  sdk.viewTrack("http://mz/v3");
  sdk.clickTrack("http://mz/c");
  sdk.appEvent(VmpAdMonitorSdk::AppEvent::kBackground);
  EXPECT_EQ(lines, (std::vector<std::string>{"admonitor: configuration http://mz/config", "admonitor: view http://mz/v3",
                                             "admonitor: click http://mz/c", "admonitor: application background"}));
  EXPECT_EQ(sdk.configURL(), std::optional<std::string>("http://mz/config"));
}

TEST(AdReportCenter, OwnViewUrlTimeParameter) {
  struct Case {
    const char* url;
    double time;
    const char* expect;
  };
  // A bare URL gains "?", while one ending in "?" or "&" gets no second separator. An empty t is
  // filled in, but t=9 is kept even though the time would give 1000. The last row hits the 32-bit
  // ceiling.
  const Case cases[] = {
      {"http://r/v", 5, "http://r/v?t=5000"},
      {"http://r/v?", 5, "http://r/v?t=5000"},
      {"http://r/v?a=1&", 15.24, "http://r/v?a=1&t=15240"},
      {"http://r/v?a=1&t=", 1, "http://r/v?a=1&t=1000"},
      {"http://r/v?t=9&a=1", 1, "http://r/v?t=9&a=1"},
      {"http://r/v?a=1", 1e12, "http://r/v?a=1&t=2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(VmpAdReportCenter::velmorinViewUrl(c.url, c.time), c.expect) << c.url;
}

} // namespace

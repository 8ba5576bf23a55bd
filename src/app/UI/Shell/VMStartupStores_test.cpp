// The two small objects start-up hands to other services: the rating
// reminder's preference store and the statistics sender's report provider.

#include "app/CommonService/VmpReportInterfaceProvider.h"
#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VmpPreferenceManager.h"
#include "platform/PropertyList.h"

#include <filesystem>

namespace pf = platform::foundation;

namespace {

using StartupStoresTest = ShellTest;

TEST_F(StartupStoresTest, PreferenceFileIsMadeOnceAndItsReminderSectionIsTheFilesOwn) {
  const std::string path = VMUtility_File::iPadVelmorinPlistPath();
  std::filesystem::remove(path);
  {
    VmpPreferenceManager first; // first launch: the file is made with the section
    ASSERT_TRUE(first.markReminderCfg().if_dictionary());
    pf::Value cfg = first.markReminderCfg();
    auto dict = *cfg.if_dictionary();
    dict["activeTimes"] = 3;
    first.setMarkReminderCfg(dict);
    first.synchronize();
  }
  VmpPreferenceManager second; // later launches read it back
  EXPECT_EQ(second.markReminderCfg()["activeTimes"], pf::Value(3));
}

TEST_F(StartupStoresTest, FileWithoutTheSectionHasNoneAndIsRewrittenUnchanged) {
  const std::string path = VMUtility_File::iPadVelmorinPlistPath();
  const pf::Value list = pf::Dictionary{
      {"Root", pf::Dictionary{{"Preference", pf::Dictionary{{"MarkReminder", pf::Dictionary{{"Other", 1}}}}}}}};
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(pf::PropertyList::write_file(path, list));
  VmpPreferenceManager prefs;
  EXPECT_TRUE(prefs.markReminderCfg().is_nil());
  prefs.synchronize();
  EXPECT_EQ(pf::PropertyList::read_file(path), std::optional<pf::Value>(list));
}

TEST_F(StartupStoresTest, ReportProviderAnswersTheClientsValues) {
  const VmpReportInterfaceProvider p;
  EXPECT_EQ(p.getClientType(), "ipad");
  EXPECT_EQ(p.getChannelID(), "0");
  EXPECT_EQ(p.getApptype(), "ipad_app_main");
  EXPECT_EQ(p.getUserid(), ""); // nobody logged in: the empty text, never none
  EXPECT_EQ(p.getMessageId(), "");
  EXPECT_EQ(p.getLocation(), "0");
  EXPECT_FALSE(p.getProductVer().value_or("").empty());
}

} // namespace

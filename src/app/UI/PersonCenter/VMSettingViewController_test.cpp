// The settings list's rows by review mode and login state.

#include "app/UI/PersonCenter/VMSettingViewController.h"

#include <gtest/gtest.h>

namespace {

using R = VMSettingRow;

TEST(VMSettingRows, SectionsByModeAndLogin) {
  struct Case {
    bool audit, loggedIn;
    std::vector<std::vector<R>> sections;
  } cases[] = {
      {false, true,
       {{R::kInWWANDownLoad, R::kDownloadInBack, R::kMaxDownloadNum}, {R::kClearImageCaches},
        {R::kFeedBack, R::kRate, R::kAbout}, {R::kQuitLogin}}},
      {false, false,
       {{R::kInWWANDownLoad, R::kDownloadInBack, R::kMaxDownloadNum}, {R::kClearImageCaches},
        {R::kFeedBack, R::kRate, R::kAbout}, {}}},
      {true, true, {{R::kClearImageCaches}, {R::kFeedBack, R::kRate, R::kAbout}, {R::kQuitLogin}, {}}},
      {true, false, {{R::kClearImageCaches}, {R::kFeedBack, R::kRate, R::kAbout}, {}, {}}},
  };
  for (const auto& c : cases) {
    for (int s = 0; s < 4; ++s) {
      std::vector<R> got;
      for (int r = 0; r < VMSettingRowCount(s, c.audit, c.loggedIn); ++r)
        got.push_back(VMSettingRowAt(s, r, c.audit, c.loggedIn));
      EXPECT_EQ(got, c.sections[s]) << "audit " << c.audit << " login " << c.loggedIn << " section " << s;
    }
    EXPECT_EQ(VMSettingRowAt(0, 9, c.audit, c.loggedIn), R::kNone);
  }
}

} // namespace

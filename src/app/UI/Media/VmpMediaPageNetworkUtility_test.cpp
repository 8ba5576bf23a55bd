/*
 * Runs the request utility against a recording transport and checks what it hands over: the key
 * and parameters of a request, the single record held per key, and what clear() and
 * cancelRequest() cancel. The tests read the recorder through sent() and answer by calling a
 * recorded block by hand. Blocks run on the main queue, so pump() has to come before an answer can
 * be expected in the results.
 */
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"

#include "app/UI/Media/VmpMediaPageTestSupport.h"

namespace {

using UtilityTest = MediaPageTest;

VmpMediaPageNetworkUtility& utility() { return VmpMediaPageNetworkUtility::sharedInstance(); }

} // namespace

TEST_F(UtilityTest, ParametersByRequest) {
  int answers = 0;
  auto count = [&](const VMDisToUIDelegateEntity&) { ++answers; };
  utility().requestMediaProfile("m1", nullptr); // no block: nothing sent
  utility().requestMediaEpisodes("", count);
  utility().requestMediaComments("m1", 2, 20, count);
  utility().sites("m1", count);
  utility().comment("m1", "u1", "tok", "abc", "fud", count, true);
  utility().comment("v1", "u1", "tok", "abc", "fud", count, false);
  const auto s = sent();
  // Six calls leave five entries, because the first has no block. The indices below are therefore
  // one behind the order of the calls.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].key, 139u);
  EXPECT_TRUE(s[0].get->empty()) << "an empty id sends no id";
  EXPECT_EQ(s[1].key, 142u);
  EXPECT_EQ(*s[1].get, (pf::Dictionary{{"pg", pf::Value("2")}, {"sz", pf::Value("20")}, {"id", pf::Value("m1")}}));
  EXPECT_EQ(s[2].key, 150u);
  EXPECT_EQ(*s[2].get, (pf::Dictionary{{"mid", pf::Value("m1")}}));
  EXPECT_EQ(s[3].key, 147u);
  EXPECT_FALSE(s[3].get);
  EXPECT_EQ(*s[3].post, (pf::Dictionary{{"uid", pf::Value("u1")},
                                        {"token", pf::Value("tok")},
                                        {"content", pf::Value("abc")},
                                        {"fudid", pf::Value("fud")},
                                        {"id", pf::Value("m1")}}));
  EXPECT_EQ(s[4].key, 148u);
}

TEST_F(UtilityTest, RecordsOnePerKeyAndClearCancelsThem) {
  std::vector<std::string> answered;
  utility().requestMediaRelate("m1", [&](const VMDisToUIDelegateEntity&) { answered.push_back("first"); });
  utility().requestMediaRelate("m2", [&](const VMDisToUIDelegateEntity&) { answered.push_back("second"); });
  auto records = utility().requestEntities();
  ASSERT_EQ(records.size(), 1u);
  // Both requests share key 141, so the record of "m2" has replaced that of "m1".
  EXPECT_EQ((*records[141].requestParam)["id"].to_string(), "m2");

  // The first one's answer removes the record of its key all the same.
  auto s = sent();
  VMDisToUIDelegateEntity r;
  r.dataType = 141;
  s[0].done(r);
  EXPECT_TRUE(utility().requestEntities().empty());
  pump();
  EXPECT_EQ(answered, (std::vector<std::string>{"first"}));

  utility().requestVideoProfile("v1", [&](const VMDisToUIDelegateEntity&) { answered.push_back("profile"); });
  utility().clear();
  EXPECT_TRUE(utility().requestEntities().empty());
  EXPECT_EQ(m_cancelled, (std::vector<std::uint64_t>{145}));
  EXPECT_FALSE(sent().back().done) << "a cancelled request never answers";

  // cancelRequest touches only a recorded key.
  utility().cancelRequest(145);
  // Called only to wait for the request queue, so that the cancelRequest before it has been
  // handled when the count is read.
  utility().requestEntities();
  EXPECT_EQ(m_cancelled.size(), 1u);
}

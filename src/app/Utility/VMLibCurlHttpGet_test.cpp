/*
 * Checks cookie selection on cookie text held in memory, with no transfer. The values number the
 * cookies, so an expected header shows which lines were taken and that file order is kept.
 */
#include "app/Utility/VMLibCurlHttpGet.h"

#include <gtest/gtest.h>

namespace {

TEST(VMLibCurlHttpGetTest, CookiesGoToTheirHostWithRootOrExactPath) {
  const std::string jar = "# Netscape HTTP Cookie File\n"
                          "stats.example.com\tFALSE\t/\tFALSE\t0\troot\t1\n"
                          ".example.com\tTRUE\t/\tFALSE\t0\twide\t2\n"
                          "stats.example.com\tFALSE\t/PC/report\tFALSE\t0\texact\t3\n"
                          "stats.example.com\tFALSE\t/PC\tFALSE\t0\tprefix\t4\n"
                          "#HttpOnly_stats.example.com\tFALSE\t/\tFALSE\t0\thidden\t5\n"
                          "other.com\tFALSE\t/\tFALSE\t0\tforeign\t6\n"
                          "badexample.com\tFALSE\t/\tFALSE\t0\tsuffix\t7\n";
  // The query is not part of the compared path, so "/PC/report" matches, while its parent "/PC"
  // does not.
  EXPECT_EQ(VMLibCurlHttpGet::cookieHeaderFor("http://stats.example.com/PC/report?a=1", jar),
            "root=1; wide=2; exact=3; hidden=5; ");
  EXPECT_EQ(VMLibCurlHttpGet::cookieHeaderFor("http://stats.example.com/other", jar), "root=1; wide=2; hidden=5; ");
  // Cookies of a subdomain do not go up to the parent host.
  EXPECT_EQ(VMLibCurlHttpGet::cookieHeaderFor("http://example.com/", jar), "wide=2; ");
  EXPECT_EQ(VMLibCurlHttpGet::cookieHeaderFor("http://stats.example.com/", ""), "");
}

} // namespace

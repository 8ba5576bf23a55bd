/*
 * Checks the task URL parser from raw fields up to finished task descriptions. Most cases are
 * tables of URLs with their expected field, error code or validity, run through url_parser,
 * parse_task_param and to_virtual_task_param in the order a virtual task uses them. The remaining
 * cases cover the live, boot and pid forms, the length limit and the upper end of the size range.
 * Where an exception's contents matter, the call sits in a try block and ADD_FAILURE marks the
 * path on which nothing was thrown.
 */
#include "kernel/Task/VmTaskUrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>

namespace task_url_test {

// Lower case on purpose for the checks below: to_hex gives upper-case digits, while the raw hash
// text keeps the case of the URL.
const std::wstring kHash = L"0123456789abcdef0123456789abcdef01234567";

// Builds an on-demand URL with sz used for both ts and sz, so a malformed size stands in both
// places and only the sz one raises the error. td is not in the key table and is skipped.
std::wstring vod_url(const std::wstring& sz, const std::wstring& name = L"movie") {
  return L"vmp://" + kHash + L"|auto=4|vt=0|c=|m=M42|ts=" + sz + L"|sz=" + sz +
         L"|td=0|crt=0|torrent=null.vmp|mn=" + name;
}

TEST(TaskUrl, ApplicationOnDemandUrlParsesToValidVirtualParam) {
  url_def::CVmTaskParam p;
  parse_task_param(vod_url(L"300000"), p);
  EXPECT_EQ(p.hash.to_hex(), "0123456789ABCDEF0123456789ABCDEF01234567");
  EXPECT_EQ(p.vt, 0);
  EXPECT_EQ(p.m, L"M42");
  EXPECT_EQ(p.total_size, 300000);
  EXPECT_EQ(p.torrent, L"null.vmp");
  EXPECT_EQ(p.mn, L"movie");
  EXPECT_EQ(p.c, L"");
  EXPECT_EQ(p.auto_value, 4);
  EXPECT_EQ(p.crt, 0);
  url_def::CVmVirtualTaskParam v;
  EXPECT_TRUE(to_virtual_task_param(p, v));
  EXPECT_TRUE(p.sizes.empty()); // moved across
  // The sizes must arrive in the target as well as leave the source, so both lists are checked.
  EXPECT_EQ(v.sizes, (std::list<uint64_t>{300000}));
}

TEST(TaskUrl, FieldTable) {
  struct Case {
    std::wstring url;
    // A pointer to member lets each row name the one text it checks; the other fields of that
    // parse are not looked at.
    std::wstring url_def::CVmUrlField::*field;
    std::wstring expected;
  };
  // The rows cover a value cut at the second "=", the last of two equal keys winning, an empty
  // value keeping its default, repeated separators, unknown keys, and keys that differ in case.
  const Case cases[] = {
      {L"vmp://" + kHash + L"|mn=a=b|sz=1", &url_def::CVmUrlField::mn, L"a"},
      {L"vmp://" + kHash + L"|mn=x|mn=y|sz=1", &url_def::CVmUrlField::mn, L"y"},
      {L"vmp://" + kHash + L"|auto=|sz=1", &url_def::CVmUrlField::auto_text, L"0"},
      {L"vmp://" + kHash + L"||||vt=1|sz=1", &url_def::CVmUrlField::vt, L"1"},
      {L"vmp://" + kHash + L"|noequals|zz=9|td=0", &url_def::CVmUrlField::vt, L"0"},
      {L"vmp://" + kHash + L"|MN=upper", &url_def::CVmUrlField::mn, L""},
      // An escaped "|" in a name stays inside the one field.
      {L"vmp://" + kHash + L"|mn=a%7Cvt=1|sz=1", &url_def::CVmUrlField::mn, L"a%7Cvt"},
      {L"vmp://" + kHash + L"|mn=a%7Cvt=1|sz=1", &url_def::CVmUrlField::vt, L"0"},
      {L"vmp://" + kHash, &url_def::CVmUrlField::hash_text, kHash},
      {L"|sz=1", &url_def::CVmUrlField::hash_text, L""},
  };
  for (const auto& c : cases) {
    url_def::CVmUrlField f;
    url_parser(c.url, f);
    // The URL is narrowed character by character for the failure message only, which works because
    // the rows are plain ASCII.
    EXPECT_EQ(f.*(c.field), c.expected) << std::string(c.url.begin(), c.url.end());
  }
}

TEST(TaskUrl, SizeForms) {
  url_def::CVmTaskParam p;
  parse_task_param(vod_url(L"100,200"), p);
  EXPECT_EQ(p.sizes, (std::list<uint64_t>{100, 200}));
  EXPECT_EQ(p.total_size, 300);

  struct Bad {
    std::wstring url;
    int32_t code;
    std::wstring detail;
  };
  // The first three rows fail in parse_sizes with code 1 and the offending item as detail: a
  // letter, a sign, and a number of 20 digits. The last two have no usable sz, so they give code 0
  // and no detail.
  const Bad bad[] = {
      {vod_url(L"12a"), 1, L"12a"},
      {vod_url(L"1,-2"), 1, L"-2"},
      {vod_url(L"99999999999999999999"), 1, L"99999999999999999999"},
      {L"vmp://" + kHash + L"|mn=x|m=1|torrent=t", 0, L""},
      {L"vmp://" + kHash + L"|sz=|mn=x", 0, L""},
  };
  for (const auto& b : bad) {
    url_def::CVmTaskParam q;
    try {
      parse_task_param(b.url, q);
      ADD_FAILURE() << "no throw";
    } catch (const CVmExpBadurl& e) {
      EXPECT_EQ(e.get_code(), b.code);
      // The error carries the hash as written in the URL, not the upper-case form made from the
      // parsed id.
      EXPECT_EQ(e.get_hash_text(), kHash);
      EXPECT_EQ(e.get_content(), b.detail);
    }
  }
}

TEST(TaskUrl, VirtualValidity) {
  struct Case {
    std::wstring tail;
    bool valid;
  };
  // Each refused row breaks one rule. The vt=2 row has every text filled in and fails on its kind
  // alone; the sz=0 row parses but gives a total of 0.
  const Case cases[] = {
      {L"|vt=0|m=1|sz=5|torrent=t|mn=n", true},
      {L"|vt=1|m=1|sz=5|torrent=t|mn=n", false},
      {L"|vt=1|m=1|sz=5|torrent=t|mn=n|fn=f|jv=1", false},
      {L"|vt=1|m=1|sz=5|torrent=t|mn=n|fn=f|jv=1|jm=k", true},
      {L"|vt=2|m=1|sz=5|torrent=t|mn=n|fn=f|jv=1|jm=k", false},
      {L"|vt=0|sz=5|torrent=t|mn=n", false},
      {L"|vt=0|m=1|sz=0|torrent=t|mn=n", false},
      {L"|vt=0|m=1|sz=5|mn=n", false},
      {L"|vt=0|m=1|sz=5|torrent=t", false},
  };
  for (const auto& c : cases) {
    url_def::CVmTaskParam p;
    parse_task_param(L"vmp://" + kHash + c.tail, p);
    url_def::CVmVirtualTaskParam v;
    if (c.valid) {
      EXPECT_TRUE(to_virtual_task_param(p, v));
    } else {
      try {
        to_virtual_task_param(p, v);
        ADD_FAILURE() << "valid: " << std::string(c.tail.begin(), c.tail.end());
      } catch (const CVmExpBadurl& e) {
        EXPECT_EQ(e.get_code(), 2);
        // By this stage only the parsed id is left, so the error text is its upper-case form,
        // unlike the errors of parse_task_param.
        EXPECT_EQ(e.get_hash_text(), L"0123456789ABCDEF0123456789ABCDEF01234567");
      }
    }
  }
  // A hash that is not 40 digits gives the zero id, which is never valid.
  url_def::CVmTaskParam p;
  // Parsing itself accepts the short hash without throwing.
  parse_task_param(L"vmp://abc|vt=0|m=1|sz=5|torrent=t|mn=n", p);
  EXPECT_TRUE(p.hash.is_zero());
}

TEST(TaskUrl, LengthLimit) {
  std::wstring base = L"vmp://" + kHash + L"|sz=1|mn=";
  // The base is 55 characters long (6 for the prefix, 40 for the hash, 9 for the keys), so 968
  // letters bring the URL to exactly 1023.
  std::wstring at_limit = base + std::wstring(url_def::kMaxUrlLength - base.size(), L'x');
  ASSERT_EQ(at_limit.size(), 1023u);
  url_def::CVmUrlField f;
  EXPECT_NO_THROW(url_parser(at_limit, f));
  // One character more is refused: url_parser and parse_task_param throw, while the live and pid
  // parsers return -1.
  EXPECT_THROW(url_parser(at_limit + L"x", f), exp_bufferoverflow);
  url_def::CVmTaskParam p;
  EXPECT_THROW(parse_task_param(at_limit + L"x", p), exp_bufferoverflow);
  url_def::st_live_task live;
  EXPECT_EQ(parse_live_task_url(at_limit + L"x", live), -1);
  std::wstring mid;
  std::list<std::wstring> pids;
  EXPECT_EQ(parse_mid_and_pids(at_limit + L"x", mid, pids), -1);
}

TEST(TaskUrl, LiveBootAndPidForms) {
  url_def::st_live_task live;
  ASSERT_EQ(parse_live_task_url(L"vmp://" + kHash + L"|vt=2|mn=CCTV", live), 0);
  EXPECT_EQ(live.hash.to_hex(), "0123456789ABCDEF0123456789ABCDEF01234567");
  EXPECT_EQ(live.name, L"CCTV"); // "mn" stands in for the missing "cn"
  ASSERT_EQ(parse_live_task_url(L"vmp://" + kHash + L"|vt=2|mn=a|cn=b", live), 0);
  EXPECT_EQ(live.name, L"b");
  EXPECT_EQ(parse_live_task_url(L"|vt=2|mn=x", live), -1);
  // The live URL is not a virtual task.
  url_def::CVmTaskParam p;
  // It has no sz, so parse_task_param throws before vt is even converted.
  EXPECT_THROW(parse_task_param(L"vmp://" + kHash + L"|vt=2|mn=CCTV", p), CVmExpBadurl);

  std::wstring mid;
  std::list<std::wstring> pids;
  ASSERT_EQ(parse_mid_and_pids(L"vmp://m=77|pid=a,b,,c", mid, pids), 0);
  EXPECT_EQ(mid, L"77");
  // The doubled comma adds no empty pid.
  EXPECT_EQ(pids, (std::list<std::wstring>{L"a", L"b", L"c"}));

  url_def::boot_task_desc boot;
  // A non-zero vt with metadata wanted needs a media id for the address, and "m=" leaves it empty.
  EXPECT_EQ(parse_boot_task_url(L"vmp://" + kHash + L"|vt=1|m=|ts=9", true, boot), -1);
  ASSERT_EQ(parse_boot_task_url(L"vmp://" + kHash + L"|vt=1|m=M|ts=9|torrent=x.vmp", true, boot), 0);
  EXPECT_EQ(boot.total_size, 9);
  // Only the end of the address is compared, because its base comes from the settings.
  EXPECT_NE(boot.metadata_address.find(L"/api/torrents_long/M/" + kHash), std::wstring::npos);

  EXPECT_TRUE(has_name_and_size(vod_url(L"1")));
  EXPECT_FALSE(has_name_and_size(L"vmp://" + kHash + L"|sz=1"));
}

TEST(TaskUrl, BootUrlWithoutMediaIdIsRefusedWithoutReadingPastIt) {
  url_def::boot_task_desc boot;
  // The address needs the media id; an empty one must not be read as 20 bytes.
  EXPECT_EQ(parse_boot_task_url(L"vmp://CCTV1|vt=2|cn=live", true, boot), -1);
  EXPECT_TRUE(boot.mid_id.is_zero());
}

TEST(TaskUrl, SizesBeyondTheSignedRangeAreRefused) {
  // The first pair overflows only when added, the second is a single 19-digit item above
  // INT64_MAX, and the third exceeds the limit by exactly one.
  for (const wchar_t* sz : {L"9000000000000000000,9000000000000000000", L"9999999999999999999",
                            L"9223372036854775807,1"}) {
    url_def::CVmTaskParam p;
    try {
      parse_task_param(L"vmp://" + kHash + L"|sz=" + sz + L"|mn=x", p);
      ADD_FAILURE() << "accepted sz=" << std::string(sz, sz + std::wcslen(sz));
    } catch (const CVmExpBadurl& e) {
      EXPECT_EQ(e.get_code(), 1);
    }
  }
  url_def::CVmTaskParam p;
  // Here the room left after the first item is 1 and the second item is 1, so the sum lands
  // exactly on the limit and is accepted.
  parse_task_param(L"vmp://" + kHash + L"|sz=9223372036854775806,1|mn=x", p);
  EXPECT_EQ(p.total_size, INT64_MAX);
}

} // namespace task_url_test

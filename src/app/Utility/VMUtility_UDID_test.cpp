// The device identifier: its record, its two stores, migration from the
// older keys and persistence across simulated restarts and reinstalls.
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/KeyedArchive.h"
#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace utility_udid_test {

// Runs the identifier code against real store files in a temporary home. The stores are handed
// over by address and a value is cached for the process, so the fixture sets both up before a test
// and clears both after it.
class VMUtilityUDIDTest : public ::testing::Test {
protected:
  VMUtilityUDIDTest() { restart(); }
  ~VMUtilityUDIDTest() override {
    // The destructor body runs before the members go, so the stores are detached while they still
    // exist.
    VMUtility_UDID::useStores(nullptr, nullptr);
    VMUtility_UDID::forgetProcessValue();
  }

  // A new run: fresh store objects over the same files, no cached value.
  void restart() {
    m_defaults = std::make_unique<pf::UserDefaults>(m_home.file("app/defaults.plist"));
    m_pasteboard = std::make_unique<pf::Pasteboard>(m_home.file("shared/pasteboard"));
    // The assignments above destroyed the previous stores, so the new addresses must be handed
    // over before anything asks for the identifier.
    VMUtility_UDID::useStores(m_defaults.get(), m_pasteboard.get());
    VMUtility_UDID::forgetProcessValue();
  }

  // Declared first and therefore destroyed last, after the two stores that work on its files.
  vmp_test::TempHome m_home;
  std::unique_ptr<pf::UserDefaults> m_defaults;
  std::unique_ptr<pf::Pasteboard> m_pasteboard;
};

// An empty text also passes, so callers check the length as well.
bool is_upper_hex(const std::string& text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST_F(VMUtilityUDIDTest, RecordEncodingIsPinnedAndDecodes) {
  // All three inputs are fixed, so any change to the record's layout or encoding shows up as a
  // different text.
  EXPECT_EQ(VMUtility_UDID::encodeTavrel(0x12345678, 1420070400, "0123456789abcdef"),
            "7856C580035903590259025902D7A60D3268306A366C346E3A60633B613D673F");
  // Without a manual clock the seconds field would differ from run to run.
  platform::ScopedClock clock(std::make_shared<platform::ManualClock>());
  const std::string id = VMUtility_UDID::generateFreshTavrel();
  ASSERT_EQ(id.size(), 64u);
  EXPECT_TRUE(is_upper_hex(id));
  const auto record = VMUtility_UDID::decodeTavrel(id);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->check_ok);
  EXPECT_EQ(record->one_a, 1);
  EXPECT_EQ(record->one_b, 1);
  EXPECT_EQ(record->zero, 0u);
  EXPECT_EQ(record->seconds, 1420070400u); // the platform clock's wall time
  EXPECT_EQ(record->hex16.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The manual clock has not moved, so the difference cannot come from the seconds field.
  EXPECT_NE(VMUtility_UDID::generateFreshTavrel(), id); // a fresh UUID each time
  EXPECT_EQ(VMUtility_UDID::decodeTavrel("XYZ"), std::nullopt);
}

TEST_F(VMUtilityUDIDTest, FirstRunMakesOneIdentifierAndStoresItTwice) {
  const std::string id = VMUtility_UDID::udid();
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(VMUtility_UDID::udid(), id);
  EXPECT_EQ(VMUtility_UDID::getLocalTavrelOnDefault(*m_defaults, true), id);
  EXPECT_EQ(VMUtility_UDID::getSysTavrelOnDefault(*m_pasteboard, true), id);
  // The identifier is nested: the entry is a dictionary whose single key repeats the entry's own
  // name.
  EXPECT_EQ((*m_defaults).object("VelmorinUDID"), pf::Value(pf::Dictionary{{"VelmorinUDID", id}}));

  restart();
  EXPECT_EQ(VMUtility_UDID::udid(), id);
}

TEST_F(VMUtilityUDIDTest, SurvivesLosingTheUserDefaults) {
  const std::string id = VMUtility_UDID::udid();
  // Removes the local store alone; the pasteboard file under shared/ stays and is the source for
  // the recovery.
  std::filesystem::remove_all(m_home.file("app")); // the application is removed and reinstalled
  restart();
  // Has to be asked before udid(), which writes the local copy back.
  EXPECT_EQ(VMUtility_UDID::getLocalTavrel(*m_defaults), std::nullopt);
  EXPECT_EQ(VMUtility_UDID::udid(), id);
  EXPECT_EQ(VMUtility_UDID::getLocalTavrel(*m_defaults), id); // copied back

  // This half relies on the first one, which restored the local copy that now has to supply the
  // identifier.
  std::filesystem::remove_all(m_home.file("shared")); // the shared copy is lost instead
  restart();
  EXPECT_EQ(VMUtility_UDID::udid(), id);
  EXPECT_EQ(VMUtility_UDID::getSysTavrel(*m_pasteboard), id);
}

TEST_F(VMUtilityUDIDTest, LocalCopyWinsOverADifferentSharedCopy) {
  // Neither text is a 64-digit record, yet udid() returns the stored text as it is.
  VMUtility_UDID::setLocalTavrel(*m_defaults, "LOCAL");
  VMUtility_UDID::setSysTavrel("SHARED", *m_pasteboard);
  EXPECT_EQ(VMUtility_UDID::udid(), "LOCAL");
  // Asking for the identifier also overwrites the differing shared copy, so the two stores agree
  // afterwards.
  EXPECT_EQ(VMUtility_UDID::getSysTavrel(*m_pasteboard), "LOCAL");
}

TEST_F(VMUtilityUDIDTest, OlderKeysAreReadAndMigrated) {
  m_defaults->set("VelmorinUDID26", pf::Dictionary{{"VelmorinUDID26", "OLD"}});
  EXPECT_EQ(VMUtility_UDID::udid(), "OLD");
  EXPECT_EQ(VMUtility_UDID::getLocalTavrelOnDefault(*m_defaults, true), "OLD");
  EXPECT_EQ(VMUtility_UDID::getSysTavrelOnDefault(*m_pasteboard, true), "OLD");

  restart();
  m_defaults->remove("VelmorinUDID");
  m_defaults->remove("VelmorinUDID26");
  // The pasteboard holds archive bytes rather than a dictionary, so the older entry has to be
  // archived first.
  const auto old_archive = pf::KeyedArchive::archive(pf::Value(pf::Dictionary{{"VelmorinUDID26", "OLDSHARED"}}));
  m_pasteboard->set_data("org.VelmorinUDID26", *old_archive);
  // The shared store still held "OLD" from the first half, so the older entry wins over it. The
  // read also migrates: the next call gave "OLD" above and now gives "OLDSHARED".
  EXPECT_EQ(VMUtility_UDID::getSysTavrel(*m_pasteboard), "OLDSHARED");
  EXPECT_EQ(VMUtility_UDID::getSysTavrelOnDefault(*m_pasteboard, true), "OLDSHARED");
}

TEST_F(VMUtilityUDIDTest, MalformedStoresCountAsNoCopy) {
  m_defaults->set("VelmorinUDID", "not a dictionary");
  m_pasteboard->set_data("org.VelmorinUDID", pf::Data{'j', 'u', 'n', 'k'});
  EXPECT_TRUE(VMUtility_UDID::getDictFromPasteboard(*m_pasteboard, "org.VelmorinUDID").empty());
  EXPECT_EQ(VMUtility_UDID::getLocalTavrel(*m_defaults), std::nullopt);
  m_defaults->set("VelmorinUDID", pf::Dictionary{{"VelmorinUDID", ""}}); // empty text is no identifier
  EXPECT_EQ(VMUtility_UDID::getLocalTavrel(*m_defaults), std::nullopt);
  // With no usable copy in either store a new identifier is made, and it replaces the junk on the
  // pasteboard.
  const std::string id = VMUtility_UDID::udid();
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(VMUtility_UDID::getSysTavrel(*m_pasteboard), id);
}

} // namespace utility_udid_test

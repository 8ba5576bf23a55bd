// Device and system answers, on the platform device's settable description.
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_Network.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

// Fixture that saves the shared device's description before each test and restores it afterwards,
// since the tests overwrite it freely. Remembered answers are dropped at both ends, so no test
// sees what another one computed.
class VMUtilitySystemInfoTest : public ::testing::Test {
protected:
  VMUtilitySystemInfoTest() : m_device(pf::Device::current()) {
    m_model = m_device.model();
    m_machine = m_device.machine();
    m_version = m_device.system_version();
    m_screen = m_device.screen();
    m_interface = m_device.network_interface();
    reset();
  }
  // The settings go back first and the caches are dropped last, so whatever is computed next
  // starts from the restored description.
  ~VMUtilitySystemInfoTest() override {
    m_device.set_model(m_model);
    m_device.set_machine(m_machine);
    m_device.set_system_version(m_version);
    m_device.set_screen(m_screen);
    m_device.set_network_interface(m_interface);
    reset();
  }
  // Needed within a test too, whenever the device changes after a remembered answer has been asked
  // for.
  static void reset() {
    VmpUtilityTestAccess::forgetSystemInfo();
    VmpUtilityTestAccess::forgetRetina();
  }

  // A reference to the process-wide device, not a copy, which is why its fields have to be put
  // back.
  pf::Device& m_device;
  std::string m_model, m_machine, m_version, m_interface;
  pf::ScreenInfo m_screen;
};

// Follows one machine name through the device string, the split parts, the application type and
// the model number.
TEST_F(VMUtilitySystemInfoTest, DeviceStringsAndPlatformType) {
  m_device.set_machine("iPad2,5");
  m_device.set_system_version("7.1");
  // The expected string carries the machine name with its comma turned into a dot.
  EXPECT_EQ(IdentifierAddition::dev(), "iPad_7.1_iPad2.5");
  EXPECT_EQ(VMUtility_SystemInfo::devicePlatformType(), (std::vector<std::string>{"ipad", "2", "5"}));
  EXPECT_EQ(VMUtility_SystemInfo::currentAppType(), 1);
  // Without this the parts kept for "iPad2,5" would still be returned after the machine changes.
  reset();
  m_device.set_machine("iPhone4,1");
  EXPECT_EQ(VMUtility_SystemInfo::devicePlatformType(), (std::vector<std::string>{"iphone", "4", "1"}));
  EXPECT_EQ(VMUtility_SystemInfo::currentAppType(), 0);
  EXPECT_EQ(VMUtility_SystemInfo::currentPlatformType(), 7);
  VMUtility_SystemInfo::setAppInfoProvider(1);
  EXPECT_EQ(VMUtility_SystemInfo::currentAppType(), 1); // the provider decides on any device
  reset();
  // A name outside the three families gives no parts, and the model number falls back to 2.
  m_device.set_machine("x86_64");
  EXPECT_TRUE(VMUtility_SystemInfo::devicePlatformType().empty());
  EXPECT_EQ(VMUtility_SystemInfo::currentPlatformType(), 2);
}

TEST_F(VMUtilitySystemInfoTest, MajorSystemVersion) {
  // Covers both sides of the accepted range 4 to 8, a two-digit major and an empty text.
  const std::pair<const char*, int> cases[] = {{"4.3", 4}, {"7.1.2", 7}, {"8.4", 8}, {"9.0", 3}, {"10.1", 3}, {"3.2", 3}, {"", 3}};
  for (const auto& [version, expected] : cases) {
    m_device.set_system_version(version);
    EXPECT_EQ(VMUtility_SystemInfo::currentSystemType(), expected) << version;
  }
}

TEST_F(VMUtilitySystemInfoTest, ScreenBoundsAndRetina) {
  m_device.set_screen({1024, 768, 1});
  m_device.set_system_version("8.4");
  // A landscape screen is reported with its sides swapped, because version 8 takes the portrait
  // bounds.
  EXPECT_EQ(VMUtility_SystemInfo::iphoneScreenBounds(), (VmpRect{{0, 0}, {768, 1024}}));
  m_device.set_system_version("9.0"); // counted as 3: the main screen's own bounds
  EXPECT_EQ(VMUtility_SystemInfo::iphoneScreenBounds(), (VmpRect{{0, 0}, {1024, 768}}));

  struct Case {
    pf::ScreenInfo screen;
    const char* resolution;
    bool retina;
  };
  // The expected text is height times scale, then width times scale: 768x1024 at scale 2 gives
  // "2048*1536". The last case expects retina to be true at scale 1 with a landscape screen.
  const Case cases[] = {{{768, 1024, 1}, "1024*768", false}, {{768, 1024, 2}, "2048*1536", true},
                        {{1024, 768, 1}, "768*1024", true}};
  for (const auto& c : cases) {
    // getIsRetina keeps its first answer, so each case has to start without one.
    reset();
    m_device.set_screen(c.screen);
    EXPECT_EQ(IdentifierAddition::screenResolution(), c.resolution);
    EXPECT_EQ(IdentifierAddition::getIsRetina(), c.retina);
  }
  // This screen gave false in the first case; with no reset since the last case, the earlier true
  // has to persist.
  m_device.set_screen({768, 1024, 1});
  EXPECT_TRUE(IdentifierAddition::getIsRetina()); // the first answer holds for the run
}

TEST_F(VMUtilitySystemInfoTest, AddressesOfTheConfiguredInterface) {
  // The loopback interface's own address equals the fallback text, so the unknown interface below
  // is what exercises the fallback.
  m_device.set_network_interface("lo");
  EXPECT_EQ(VMUtility_Network::getLocalIPAddress(), "127.0.0.1");
  m_device.set_network_interface("nosuchif0");
  EXPECT_EQ(VMUtility_Network::getLocalIPAddress(), "127.0.0.1"); // the fallback
  // The interface is still the unknown one, so this converts the fallback address; htonl puts the
  // expected number in network byte order.
  EXPECT_EQ(VMUtility_SystemInfo::localIpAddressInt(), htonl(0x7F000001));
  EXPECT_EQ(IdentifierAddition::macaddress(), std::nullopt);
  EXPECT_EQ(VMUtility_Network::localIPAddressStringToInt(""), 0u);
  // Three parts are not a complete dotted address, so the result is the same 0 as for empty text.
  EXPECT_EQ(VMUtility_Network::localIPAddressStringToInt("1.2.3"), 0u);
  EXPECT_EQ(VMUtility_Network::localIPAddressStringToInt("10.0.0.1"), htonl(0x0A000001));
}

// The MAC address of the interface, or nil with the message of the step
// that failed: the interface looked up, its entry read, its link-level
// address taken.
TEST_F(VMUtilitySystemInfoTest, MacAddressOrTheMessageOfTheFailingStep) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folders.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("macroot." + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  // Builds an interface folder in the layout of /sys; without a text the folder exists but has no
  // address file.
  const auto address = [&](const std::string& iface, const std::optional<std::string>& text) {
    std::filesystem::create_directories(root / "class/net" / iface);
    if (text) std::ofstream(root / "class/net" / iface / "address") << *text;
  };
  // The trailing newline and lower-case digits are deliberate input: the expected result has
  // neither.
  address("eth7", "aa:bb:cc:dd:ee:0f\n");
  address("eth8", std::nullopt);
  address("eth9", "not an address\n");
  // Declared before the sink that writes into it, so it is destroyed after the sink.
  std::vector<std::string> lines;
  platform::ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  m_device.set_sys_root(root.string());
  // Each row pairs an interface with its expected address and log message; a null message means
  // nothing may be logged.
  const struct {
    const char* iface;
    std::optional<std::string> mac;
    const char* message;
  } cases[] = {{"eth7", "AA:BB:CC:DD:EE:0F", nullptr},
               {"nosuchif0", std::nullopt, "Error: if_nametoindex error"},
               {"eth8", std::nullopt, "Error: sysctl, take 1"},
               {"eth9", std::nullopt, "Error: sysctl, take 2"}};
  for (const auto& c : cases) {
    // Removes the previous case's messages, since the comparison below expects the exact list.
    lines.clear();
    m_device.set_network_interface(c.iface);
    EXPECT_EQ(IdentifierAddition::macaddress(), c.mac) << c.iface;
    EXPECT_EQ(lines, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.iface;
  }
  // The fixture does not save the system root, so the test has to put it back itself.
  m_device.set_sys_root("/sys");
  std::filesystem::remove_all(root);
}

// Includes the cases where plain text order would be wrong: "8.10" against "8.9", and "10.0"
// against "9.3".
TEST_F(VMUtilitySystemInfoTest, NumericVersionComparison) {
  EXPECT_LT(VMUtility_SystemInfo::compareNumerically("5.0", "5.1"), 0);
  EXPECT_GT(VMUtility_SystemInfo::compareNumerically("8.10", "8.9"), 0);
  EXPECT_EQ(VMUtility_SystemInfo::compareNumerically("7.0", "7.0"), 0);
  EXPECT_LT(VMUtility_SystemInfo::compareNumerically("7", "7.0"), 0);
  EXPECT_GT(VMUtility_SystemInfo::compareNumerically("10.0", "9.3"), 0);
  EXPECT_EQ(VMUtility_SystemInfo::appVersion(), "2.0.9.2");
}

} // namespace

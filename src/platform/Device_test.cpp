/*
 * Runs the device queries against a small imitation of the /sys tree in the temporary folder, and
 * checks that a pasteboard's contents outlive the object that stored them. Device::current() is
 * one object for the whole process, so SetUp redirects its sys root and TearDown puts the settings
 * back; a test that changes another setting has to restore it as well.
 */
#include "platform/Device.h"

#include "platform/AppHome.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's tree.
    m_root = fs::temp_directory_path() / ("device-test-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "sys/class/net/test0");
    std::ofstream(m_root / "sys/class/net/test0/address") << "0a:1b:2c:3d:4e:5f\n";
    Device::current().set_sys_root((m_root / "sys").string());
  }
  void TearDown() override {
    Device::current().set_sys_root("/sys");
    Device::current().set_network_interface("");
    AppHome::set_shared_root("");
    fs::remove_all(m_root);
  }
  void add_supply(const std::string& name, const std::string& type, const std::string& capacity) {
    const fs::path dir = m_root / "sys/class/power_supply" / name;
    fs::create_directories(dir);
    std::ofstream(dir / "type") << type << "\n";
    // An empty capacity writes no file at all, which is how the mains supply is set up.
    if (!capacity.empty()) std::ofstream(dir / "capacity") << capacity << "\n";
  }
  fs::path m_root;
};

TEST_F(DeviceTest, DescribesTheExpectedTablet) {
  Device& d = Device::current();
  EXPECT_EQ(d.model(), "iPad");
  EXPECT_EQ(d.machine(), "iPad2,5");
  EXPECT_EQ(d.system_version().substr(0, 2), "8.");
  EXPECT_EQ(d.screen().width, 1024);
  EXPECT_EQ(d.screen().height, 768);
  EXPECT_EQ(d.screen().scale, 1);
}

TEST_F(DeviceTest, MacOfTheConfiguredInterface) {
  Device& d = Device::current();
  d.set_network_interface("test0");
  EXPECT_EQ(d.mac_address(), "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ((*d.mac_address_bytes())[5], 0x5F);
  d.set_network_interface("missing0");
  EXPECT_FALSE(d.mac_address().has_value());
  // Refused for its slashes before a path is built from it.
  d.set_network_interface("../../etc");
  EXPECT_FALSE(d.mac_address().has_value());
  // The loopback filter applies only when an interface is chosen automatically. This address comes
  // from the real machine, not from the fixture tree.
  d.set_network_interface("lo");
  EXPECT_EQ(d.ipv4_address(), "127.0.0.1");
}

TEST_F(DeviceTest, BatteryLevelFromTheFirstBatteryOrUnknown) {
  // The power_supply folder does not exist yet, so the scan ends at once with "unknown".
  EXPECT_EQ(Device::current().battery_level(), -1.0f);
  add_supply("AC", "Mains", "");
  EXPECT_EQ(Device::current().battery_level(), -1.0f);
  // "AC" sorts before "BAT0", so the battery is reached only if the mains entry is skipped.
  add_supply("BAT0", "Battery", "37");
  EXPECT_FLOAT_EQ(Device::current().battery_level(), 0.37f);
}

TEST_F(DeviceTest, IdentifiersAreWellFormedAndTheAdvertisingOnePersists) {
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const std::string a = Device::make_uuid();
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  EXPECT_NE(a, Device::make_uuid());
  // Must precede the first request, so that the identifier is created inside the fixture tree.
  AppHome::set_shared_root((m_root / "shared").string());
  const std::string ad = Device::current().advertising_identifier();
  EXPECT_TRUE(std::regex_match(ad, uuid));
  EXPECT_EQ(Device::current().advertising_identifier(), ad);
  EXPECT_TRUE(fs::exists(m_root / "shared/advertising-identifier"));
}

TEST_F(DeviceTest, PasteboardKeepsDataByTypeAcrossInstances) {
  const std::string folder = (m_root / "board").string();
  {
    Pasteboard board(folder);
    EXPECT_FALSE(board.data_for_type("org.VelmorinUDID").has_value());
    ASSERT_TRUE(board.set_data("org.VelmorinUDID", Data{1, 2, 3}));
    ASSERT_TRUE(board.set_data("../escape attempt", Data{9}));
    ASSERT_TRUE(board.set_string("copied"));
  }
  // The first board is already destroyed, so these values have to come from the folder.
  Pasteboard again(folder);
  EXPECT_EQ(again.data_for_type("org.VelmorinUDID"), (Data{1, 2, 3}));
  EXPECT_EQ(again.data_for_type("../escape attempt"), (Data{9}));
  EXPECT_EQ(again.string(), "copied");
  for (const auto& entry : fs::directory_iterator(m_root)) EXPECT_NE(entry.path().filename(), "escape attempt");
}

} // namespace
} // namespace platform::foundation

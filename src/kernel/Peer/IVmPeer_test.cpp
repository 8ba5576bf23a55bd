#include "kernel/Peer/IVmPeer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The factory only dispatches; a maker records which family and argument it
// was asked for and hands back no peer object of its own.
struct FactoryCase {
  int32_t mode;
  int32_t source;
  const char* expect; // "family:argument", or "" for none
};

TEST(PeerFactory, ChoosesTheFamilyBySourceAndMode) {
  std::string asked;
  auto recorder = [&asked](const char* family) {
    return [&asked, family](int32_t argument) {
      asked = std::string(family) + ":" + std::to_string(argument);
      return std::shared_ptr<IVmPeer>();
    };
  };
  set_peer_maker(PeerFamily::kHttp, recorder("http"));
  set_peer_maker(PeerFamily::kLiveServer, recorder("live"));
  set_peer_maker(PeerFamily::kSmallVideoServer, recorder("small"));
  set_peer_maker(PeerFamily::kClient, recorder("client"));
  const FactoryCase cases[] = {
      {1, 6, "http:5"},   {1, 5, "http:6"},   {3, 0, "live:3"},  {8, 4, "small:8"},
      {1, 0, "client:1"}, {2, 2, "client:2"}, {3, 7, ""},        {1, -1, ""},
  };
  for (const FactoryCase& c : cases) {
    asked.clear();
    create_peer(c.mode, c.source);
    EXPECT_EQ(c.expect, asked) << c.mode << "/" << c.source;
  }
  set_peer_maker(PeerFamily::kClient, nullptr);
  EXPECT_EQ(nullptr, create_peer(1, 0));
}

} // namespace

/*
 * Exercises the center through its public calls: typed user info, owner lifetime, removal, sender
 * matching and delivery on a queue. Owners are mostly plain shared integers, since only their
 * lifetime and address matter. Handlers record into local variables by reference, and the tests
 * compare those records with what each post should have reached.
 */
#include "platform/NotificationCenter.h"

#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <future>

namespace platform::foundation {
namespace {

// Has no state, because the sender test needs only two distinct objects.
class Entity : public Object {
public:
  std::string class_name() const override { return "Entity"; }
};

TEST(NotificationCenter, ObserversReadTypedUserInfo) {
  auto center = NotificationCenter::create();
  auto owner = std::make_shared<int>(0);
  Dictionary seen;
  center->add_observer(owner, "__P2PServiceQueryTaskInfoResponseNotification__",
                       [&](const Notification& n) { seen = n.user_info; });
  // Covers the value kinds side by side. The file size of 5,000,000,000 exceeds the 32-bit maximum
  // of 4,294,967,295, so a narrowing on the way would show.
  const Dictionary info = {
      {"hashId", "0123456789abcdef0123456789abcdef01234567"},
      {"downloadProgress", 1000},
      {"fileSize", int64_t{5'000'000'000}},
      {"speed", 12.5},
      {"finished", true},
      {"peers", Array{"a", 2, 3.0}},
      {"nested", Dictionary{{"inner", Dictionary{{"depth", 2}}}}},
  };
  center->post("__P2PServiceQueryTaskInfoResponseNotification__", {}, info);
  // Has another name and must not reach the handler, which would otherwise overwrite what was
  // seen.
  center->post("SomethingElse", {}, {{"hashId", "other"}});
  EXPECT_EQ(seen, info);
  EXPECT_EQ(seen["hashId"].to_string(), "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(seen["downloadProgress"].to_int(), 1000);
  EXPECT_EQ(*seen["fileSize"].if_int(), 5'000'000'000);
  EXPECT_DOUBLE_EQ(seen["speed"].to_double(), 12.5);
  EXPECT_TRUE(seen["finished"].to_bool());
  EXPECT_EQ(seen["peers"].if_array()->size(), 3u);
  EXPECT_EQ(seen["nested"]["inner"]["depth"].to_int(), 2);
  // Indexing the map inserts a nil value for the absent key, so this has to come after the
  // comparison with info.
  EXPECT_TRUE(seen["missing"].is_nil());
}

TEST(NotificationCenter, ObserverWhoseOwnerIsGoneIsNeverCalled) {
  auto center = NotificationCenter::create();
  int calls_a = 0, calls_b = 0;
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  center->add_observer(a, "N", [&](const Notification&) { ++calls_a; });
  center->add_observer(b, "N", [&](const Notification&) { ++calls_b; });
  center->post("N");
  // Drops the only strong reference; the center's weak one must not keep the owner alive. Hence
  // two calls for a and one for b.
  b.reset();
  center->post("N");
  EXPECT_EQ(calls_a, 2);
  EXPECT_EQ(calls_b, 1);
  EXPECT_EQ(center->observer_count(), 1u);
}

TEST(NotificationCenter, OwnerReleasedByAnEarlierObserverOfTheSamePostIsNotCalled) {
  auto center = NotificationCenter::create();
  auto victim = std::make_shared<int>(0);
  bool victim_called = false;
  auto killer = std::make_shared<int>(0);
  // The capture is by reference because a copied pointer would keep the victim alive. Both
  // observers have already matched when this runs, so the owner must be checked again just before
  // each call.
  center->add_observer(killer, "N", [&](const Notification&) { victim.reset(); });
  center->add_observer(victim, "N", [&](const Notification&) { victim_called = true; });
  center->post("N");
  EXPECT_FALSE(victim_called);
}

TEST(NotificationCenter, RemovalByOwnerByNameAndByToken) {
  auto center = NotificationCenter::create();
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> got;
  center->add_observer(owner, "X", [&](const Notification& n) { got.push_back("owner:" + n.name); });
  center->add_observer(owner, "Y", [&](const Notification& n) { got.push_back("owner:" + n.name); });
  Observation token = center->observe("", [&](const Notification& n) { got.push_back("any:" + n.name); });
  center->post("X");
  center->remove_observer(owner.get(), "X");
  center->post("X");
  center->post("Y");
  token.reset();
  center->remove_observer(owner.get());
  center->post("Y");
  // The first X reaches both observers in the order they were added. After the owner's X is
  // removed, the second X reaches only the token's observer; Y then reaches both, and the last Y
  // reaches none.
  EXPECT_EQ(got, (std::vector<std::string>{"owner:X", "any:X", "any:X", "owner:Y", "any:Y"}));
  EXPECT_EQ(center->observer_count(), 0u);
}

TEST(NotificationCenter, SenderFilterMatchesObjectsByIdentity) {
  auto center = NotificationCenter::create();
  auto mine = std::make_shared<Entity>();
  auto other = std::make_shared<Entity>();
  int from_mine = 0, from_any = 0, from_yes = 0;
  // The tokens must be kept in variables: a discarded one would remove its observer at once.
  auto t1 = center->observe("kPlayFinishedNotification", [&](const Notification&) { ++from_mine; }, mine);
  auto t2 = center->observe("kPlayFinishedNotification", [&](const Notification&) { ++from_any; });
  auto t3 = center->observe("UIWindowLevelStatusBarTaped", [&](const Notification&) { ++from_yes; }, true);
  center->post("kPlayFinishedNotification", mine);
  center->post("kPlayFinishedNotification", other);
  center->post("kPlayFinishedNotification");
  center->post("UIWindowLevelStatusBarTaped", true);
  center->post("UIWindowLevelStatusBarTaped", 1); // an integer is not the boolean
  EXPECT_EQ(from_mine, 1);
  // Counts the posts from mine, from other and with no object; the filter on mine accepts only the
  // first.
  EXPECT_EQ(from_any, 3);
  EXPECT_EQ(from_yes, 1);
}

TEST(NotificationCenter, QueueObserverRunsOnItsQueueAndNotAfterOwnerGoes) {
  auto center = NotificationCenter::create();
  auto queue = dispatch::create_serial_queue("observer");
  auto owner = std::make_shared<int>(0);
  bool on_queue = false;
  int calls = 0;
  center->add_observer(owner, "N", [&](const Notification&) {
    on_queue = queue->is_current();
    ++calls;
  }, {}, queue);
  center->post("N");
  // On a serial queue this empty block runs after the delivery queued before it, so the results
  // can be read once it returns.
  queue->sync([] {});
  EXPECT_TRUE(on_queue);
  // Posted while the owner lives, delivered after it went: dropped.
  std::promise<void> hold;
  // The shared future can be copied into the block, which a plain future cannot.
  auto held = hold.get_future().share();
  // Blocks the queue so that the next delivery stays waiting until the owner is gone; releasing
  // the promise before the reset would let it run too early.
  queue->async([held] { held.wait(); });
  center->post("N");
  owner.reset();
  hold.set_value();
  queue->sync([] {});
  // The one call is from the first post.
  EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace platform::foundation

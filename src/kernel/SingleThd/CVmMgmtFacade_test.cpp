/*
 * Checks the facade from its parts upward: the factory's choice of classes, the strategies'
 * default answers and shared rates, the contexts' forwarding, ranges and exchange messages, and
 * last the facade itself. The contexts are mostly driven directly, with a fake peer and a strategy
 * that journals its calls, so a wrong hand-over shows as a wrong journal entry or context pointer.
 * Settings and supplier sets outlive a case, so the cases that depend on them reload or clear them
 * first.
 */
#include "kernel/SingleThd/CVmMgmtFacade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/CVmMgmtContext.h"
#include "kernel/SingleThd/CVmStrategyFactory.h"
#include "kernel/SingleThd/CVmStrategyLiveStm.h"
#include "kernel/SingleThd/CVmStrategyLiveVmp.h"
#include "kernel/SingleThd/CVmStrategyStm.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace mgmt_facade_test {

// Records which operations reached it and with which context.
class RecordingStrategy : public IStrategy {
public:
  // Must be set before the first call: the overrides write through it unchecked.
  std::vector<std::string>* journal = nullptr;
  // Stays at the last context passed in; is_fast_enough gets no context and leaves it alone.
  IContext* seen = nullptr;
  int32_t evaluate_peer(IVmPeer*, IContext* ctx) override {
    seen = ctx;
    journal->push_back("evaluate");
    return 0;
  }
  int32_t allocate_requests(IVmPeer*, IContext* ctx, int32_t count, int32_t interval) override {
    seen = ctx;
    journal->push_back("allocate " + std::to_string(count) + " " + std::to_string(interval));
    // Echoing the count lets the caller's result show that the strategy's answer comes back
    // unchanged.
    return count;
  }
  bool is_fast_enough(IVmPeer*) override {
    journal->push_back("fast?");
    return true;
  }
};

TEST(StrategyFactory, MakesTheObjectsOfTheTaskKind) {
  CVmStrategyFactory& factory = CVmStrategyFactory::instance();
  EXPECT_EQ(&factory, &CVmStrategyFactory::instance());
  // The factory's temporary owner lives until the end of the whole statement, so the cast pointer
  // is still valid when it is compared.
  EXPECT_NE(nullptr, dynamic_cast<CVmStrategyVmp*>(factory.create_peer_strategy(true).get()));
  EXPECT_NE(nullptr, dynamic_cast<CVmStrategyStm*>(factory.create_request_strategy(true).get()));
  EXPECT_NE(nullptr, dynamic_cast<CVmMgmtContext*>(factory.create_context(true).get()));
  EXPECT_NE(nullptr, dynamic_cast<CVmStrategyLiveVmp*>(factory.create_peer_strategy(false).get()));
  EXPECT_NE(nullptr,
            dynamic_cast<CVmStrategyLiveStm*>(factory.create_request_strategy(false).get()));
  EXPECT_NE(nullptr, dynamic_cast<CVmLiveContext*>(factory.create_context(false).get()));
}

// Each strategy fills one role of a wide interface. A call meant for the other role mostly answers
// -1, but the fast-peer and key-peer calls answer 1 and the yes/no questions false, so a caller
// cannot test for -1 alone.
TEST(StrategyDefaults, OperationsOutsideARoleAnswerTheDefaults) {
  CVmStrategyStm request;
  CVmStrategyVmp peer_strategy;
  CVmMgmtContext ctx;
  FakePeer peer;
  EXPECT_EQ(-1, request.evaluate_peer(&peer, &ctx));
  EXPECT_EQ(-1, request.check_if_download(&peer, &ctx));
  EXPECT_EQ(-1, request.build_download_peers(&ctx));
  EXPECT_EQ(-1, request.set_play_rate(100));
  EXPECT_EQ(-1, peer_strategy.allocate_requests(&peer, &ctx, 4, 0));
  EXPECT_EQ(-1, peer_strategy.add_key_request(1, 2, &ctx));
  EXPECT_FALSE(peer_strategy.is_fast_enough(&peer));
  EXPECT_EQ(1, peer_strategy.update_fast_peer(&peer));
  EXPECT_EQ(1, peer_strategy.is_key_peer(&peer));
  EXPECT_FALSE(request.need_more_peers(&ctx));
  EXPECT_EQ(0, request.dynamic_max_download_peer_count(&ctx));
}

TEST(StrategyVmp, OnDemandStrategiesShareTheirRates) {
  ScopedTempHome home;
  config_set_int(1, 50000);
  // The rates are read once a process; an earlier case in this process may have read them.
  CVmStrategyVmp::reload_settings();
  // The supplier set is static and may hold entries from an earlier case, which would spoil the
  // size check below.
  CVmStrategyVmp::suppliers().clear();
  CVmStrategyVmp first;
  CVmStrategyVmp second;
  EXPECT_EQ(50000, first.need_rate());
  EXPECT_EQ(102400, second.sufficient_rate());
  EXPECT_EQ(70000, first.set_need_rate(70000));
  // Set through the first object and read through the second: the rate belongs to the class, not
  // to the instance.
  EXPECT_EQ(70000, second.need_rate());
  peer_info p;
  p.public_ip = 1;
  CVmStrategyVmp::suppliers().insert(p);
  // Inserting the same peer again must leave one entry, since the set compares peers by value.
  CVmStrategyVmp::suppliers().insert(p);
  EXPECT_EQ(1u, CVmStrategyVmp::suppliers().size());
  EXPECT_TRUE(CVmStrategyVmp::consumers().empty());
  CVmStrategyVmp::suppliers().clear();
  CVmStrategyVmp::reload_settings();
}

TEST(DataContext, ForwardsToTheStrategyWithItself) {
  std::vector<std::string> journal;
  RecordingStrategy strategy;
  strategy.journal = &journal;
  FakePeer peer;
  CVmMgmtContext on_demand;
  CVmLiveContext live;
  EXPECT_EQ(0, on_demand.evaluate_peer(&peer, &strategy));
  EXPECT_EQ(&on_demand, strategy.seen);
  EXPECT_EQ(3, live.allocate_requests(&peer, &strategy, 3, 9));
  EXPECT_EQ(&live, strategy.seen);
  EXPECT_TRUE(on_demand.is_fast_enough(&peer, &strategy));
  // The live context answers false by itself, although the strategy would say true; that is why
  // the journal holds a single "fast?".
  EXPECT_FALSE(live.is_fast_enough(&peer, &strategy)); // never asked
  EXPECT_EQ((std::vector<std::string>{"evaluate", "allocate 3 9", "fast?"}), journal);
}

TEST(DataContext, KindSpecificOperationsDoNothingOnTheOtherKind) {
  CVmMgmtContext on_demand;
  CVmLiveContext live;
  // The casts give both contexts one element type, so the same base calls reach each kind.
  for (IContext* ctx : {static_cast<IContext*>(&on_demand), static_cast<IContext*>(&live)}) {
    ctx->set_read_fail_range(20, 30);
    ctx->set_playing_idx(100);
  }
  EXPECT_TRUE(on_demand.in_read_fail_range(25));
  EXPECT_FALSE(on_demand.read_success());
  EXPECT_EQ(20u, on_demand.read_fail_begin());
  EXPECT_FALSE(live.in_read_fail_range(25));
  EXPECT_EQ(0u, live.read_fail_end());
  // The span differs by kind: 0 on demand, 12 for live.
  EXPECT_EQ(0, on_demand.narrow_interest_span());
  EXPECT_EQ(12, live.narrow_interest_span());

  // On demand: the ten pieces from the play position and the failed range.
  struct Case {
    uint32_t piece;
    bool urgent;
  };
  // With play at 100 the urgent run is 100 to 109, so 110 is out. The failed range 20 to 30
  // includes both ends, so 30 is urgent and 31 is not.
  const Case cases[] = {{99, false}, {100, true}, {109, true}, {110, false},
                        {20, true},  {30, true},  {31, false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.urgent, on_demand.is_urgent_piece(c.piece)) << c.piece;
  // A fresh context has no failed range.
  CVmMgmtContext fresh;
  // Piece 0 matters here: with both ends included, an unset range held as 0 to 0 would wrongly
  // contain it.
  EXPECT_FALSE(fresh.in_read_fail_range(0));
  EXPECT_FALSE(fresh.in_read_fail_range(1));

  live.set_stored_value(7);
  EXPECT_EQ(7, live.stored_value());
  EXPECT_EQ(live.chunk_info_request(), live.chunk_info_request());
}

TEST(DataContext, PeerExchangeMessages) {
  ScopedTempHome home;
  CVmContextBase::reload_settings();
  FakePeer taker;
  taker.has_address = true;
  // The version and flag are what set this peer apart from the other one, which has an address but
  // gets no message.
  taker.address.peer.id.set_version(5).set_flag11(true);
  FakePeer other;
  other.has_address = true;

  CVmMgmtContext ctx;
  EXPECT_EQ(nullptr, ctx.build_exchange_msg_1(&taker)); // empty list
  std::list<peer_info> peers(3);
  uint32_t ip = 1;
  for (peer_info& p : peers)
    p.public_ip = ip++;
  ctx.set_exchange_list_1(peers);
  // The context takes the entries out of the caller's list, so a caller that still needs them must
  // keep a copy.
  EXPECT_TRUE(peers.empty());
  EXPECT_EQ(nullptr, ctx.build_exchange_msg_1(&other));
  // The second message does not fall back on the first list: with only list 1 filled it stays
  // null.
  EXPECT_EQ(nullptr, ctx.build_exchange_msg_2(&taker));
  std::unique_ptr<CVmPeerExchangeMsg> msg = ctx.build_exchange_msg_1(&taker);
  ASSERT_NE(nullptr, msg);
  ASSERT_EQ(3u, msg->entry_count());
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(i + 1, msg->entry(i).public_ip);

  // A new list replaces the old one entirely.
  std::list<peer_info> one(1);
  ctx.set_exchange_list_1(one);
  // Three entries followed by a list of one give 1, not 4.
  EXPECT_EQ(1u, ctx.build_exchange_msg_1(&taker)->entry_count());

  // The setting takes effect through the reload; with it at 0 the message is null even though the
  // list still holds an entry.
  config_set_int(136, 0);
  CVmContextBase::reload_settings();
  EXPECT_EQ(nullptr, ctx.build_exchange_msg_1(&taker));
}

// Null pool and task are enough here because the calls made touch only the strategies and the
// context's own fields.
TEST(MgmtFacade, BuildsByKindAndForwards) {
  CVmMgmtFacade on_demand(nullptr, nullptr, true);
  EXPECT_NE(nullptr, dynamic_cast<CVmMgmtContext*>(&on_demand.context()));
  EXPECT_NE(nullptr, dynamic_cast<CVmStrategyVmp*>(&on_demand.peer_strategy()));
  CVmMgmtFacade live(nullptr, nullptr, false);
  EXPECT_NE(nullptr, dynamic_cast<CVmLiveContext*>(&live.context()));
  EXPECT_EQ(0, live.rebuild_peer_sets()); // the live peer strategy's pass answers 0
  on_demand.set_playing_index(40);
  EXPECT_EQ(40u, on_demand.play_index());
  on_demand.set_read_fail_range(1, 2);
  on_demand.set_read_success(true);
  // Reading the flag straight from the context shows that the facade's setter reached the object
  // it owns.
  EXPECT_TRUE(on_demand.context().read_success());
}

} // namespace mgmt_facade_test

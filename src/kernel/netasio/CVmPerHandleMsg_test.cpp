/*
 * Tests ownership where connections meet the peer layer: units move through a connection that
 * loops sent units back to its receiver, and an announcement shares its connection only while it
 * exists.
 */
#include "kernel/netasio/CVmPerHandleMsg.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// The smallest connection: hands out what was queued for receipt.
class LoopConnection : public CVmPerHandlePkt {
public:
  int32_t execute() override { return status(); }
  int32_t status() override { return kUsable; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override {
    m_received.push_back(std::move(unit));
    return 0;
  }
  int32_t recv_pkt(Units& out) override {
    // Splicing moves the list nodes and empties m_received, so each unit is handed out once and
    // entries already in the caller's list stay in front.
    out.splice(out.end(), m_received);
    return 0;
  }
  void close() override {}
  int32_t link_type() override { return kLinkTcp; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return kLinkTcp; }

private:
  Units m_received;
};

TEST(ConnectionBoundary, UnitsChangeOwnerAndCarryRawBytes) {
  auto unit = std::make_unique<CVpPerIOPkt>();
  EXPECT_EQ(CVpPerIOPkt::kNone, unit->operation);
  EXPECT_EQ(-1, unit->node.type);
  EXPECT_EQ(0u, unit->length);
  unit->node.set_payload(std::vector<uint8_t>(100, 7)); // raw bytes, freed with the unit
  unit->operation = CVpPerIOPkt::kReceive;

  LoopConnection conn;
  CVmPerHandlePkt::Units out;
  // Receiving with nothing queued must leave the list empty.
  conn.recv_pkt(out);
  EXPECT_TRUE(out.empty());
  conn.send_pkt(std::move(unit));
  auto keep = std::make_unique<CVpPerIOPkt>();
  // A unit already in the list shows that recv_pkt appends: 1 present plus 1 received gives 2,
  // with the 100-byte one at the back.
  out.push_back(std::move(keep));
  conn.recv_pkt(out);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(100, out.back()->node.payload_len());
}

TEST(ConnectionBoundary, Announcements) {
  VP_PEER_LINK_NODE link;
  link.source = 5;
  link.text = "candidate";
  const VM::peer hash(std::string(20, 'h').data(), 20);
  // A failed attempt has no connection, yet still carries the link node and hash that identify it.
  const CVmPerHandleMsg failed(nullptr, link, hash, CVmPerHandleMsg::kFailed);
  EXPECT_FALSE(failed.handler);
  EXPECT_EQ("candidate", failed.link_node.text);
  EXPECT_EQ(hash, failed.info_hash);

  auto conn = std::make_shared<LoopConnection>();
  {
    const CVmPerHandleMsg accepted(conn, link, hash, CVmPerHandleMsg::kAccepted);
    // The two owners are conn and the announcement's handler field; leaving the block destroys the
    // second.
    EXPECT_EQ(2, conn.use_count());
  }
  EXPECT_EQ(1, conn.use_count()); // the announcement let go of its share
}

} // namespace

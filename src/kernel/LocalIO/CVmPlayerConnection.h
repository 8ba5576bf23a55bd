#pragma once
// The connection of a player that reads media over the kernel's loopback
// socket instead of the web server. The wrap connection hands a socket over
// after a PLAYER_MSG hello (769); from then on each pass parses the socket's
// frames, answers reads (770) and sub-piece counts (777) at once from the
// task container, posts file size, bitfield, key data and position requests
// (772-775) to the message pump's player queue, and answers one pump result
// (1028-1030) per pass.
//
// Input is hostile: a frame whose length is malformed or too large closes the
// connection; a read longer than the 512 KiB buffer or negative is answered
// with length 0; a hash of other than 20 bytes names no task. A burst of
// byte-identical requests parsed in one pass is carried out once.
//
// Ownership: owned by the socket server; owns its read buffer.
// Thread: the pool thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VM/Player_Kernel_MSG.pb.h"
#include "kernel/LocalIO/CVmBaseConnection.h"

class CVmPlayerConnection : public CVmBaseConnection {
public:
  static constexpr int32_t kDataBufferBytes = 524288;

  CVmPlayerConnection() = default;
  ~CVmPlayerConnection() override = default;

  // Makes the wrap connection create player connections for player hellos.
  static void install();

  int32_t process() override;
  void on_start(int32_t arg) override;
  ConnectionKind type() const override { return ConnectionKind::kPlayer; }

  // Carries out one request; returns 0.
  int32_t handle_message(const PBSocketInterface::PLAYER_MSG& msg);
  // 0, or -1 when the input holds a frame that cannot be a request.
  int32_t parse_frames();
  // Answers at most one result of the pump's player queue; returns 0.
  int32_t answer_results();

private:
  void read_buffer(const PBSocketInterface::PLAYER_MSG& msg);
  void get_download_subpiece_by_offset(const PBSocketInterface::PLAYER_MSG& msg);
  void record_user_actions(const PBSocketInterface::PLAYER_MSG& msg);
  void append_answer(const PBSocketInterface::PLAYER_MSG_RESP& resp, const uint8_t* extra,
                     int32_t extra_length);

  std::vector<uint8_t> m_data_buffer; // allocated by on_start
};

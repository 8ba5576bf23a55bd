#pragma once
// Answers /flash?command=N (routing code 5), the requests of a player inside
// a web page that joins the kernel's downloads as a peer. The whole body is
// built when the request is parsed and sent in one piece; every failure
// leaves it empty, which is answered 404 with the 404 page. Byte-structured
// answers start with three little-endian u32: total length, 1, command.
//
//   0, 7 (with "address")  the "200 OK" page
//   1  the hashes of every entity and virtual task (40 hex digits each)
//   2  found, multi_file, jm_kind, file_size, bitfield, taskid, MD5 text
//   3  flashid + a piece message (big-endian len + 9, 7, index, offset, data)
//      for 1..kPieceSize stored bytes at pieceidx * kPieceSize + offset
//   4  the upload share reserved for the flash player
//   6  the value 0

#include <cstdint>
#include <string>

#include "kernel/LocalIO/CVmWebServerHandler.h"
#include "kernel/common/VmNet.h"

class CVmWebServerFlashHandler : public CVmWebServerHandler {
public:
  static constexpr int32_t kMaxPieceRead = static_cast<int32_t>(kPieceSize);

  CVmWebServerFlashHandler(int32_t type, int32_t sock, uint32_t id);

  int recv(const std::string& text) override;
  int prepare() override;
  int produce() override;

  const std::string& answer() const { return m_answer; }

private:
  void answer_task_info();
  void answer_piece();

  std::string m_answer;
};

/*
 * Parses one flash request and turns it straight into a complete answer held in m_answer. recv()
 * picks the command and the answer_ methods fill the body; they run only after the base class has
 * parsed the query. An answer that stays empty is the only sign of failure, and both prepare() and
 * produce() test for it, so header and body agree. The byte-structured answers are built front to
 * back and get their total length last.
 */
#include "kernel/LocalIO/CVmWebServerFlashHandler.h"

#include <cstdlib>
#include <vector>

#include "foundation/VmFormat.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/IVmWebServerServices.h"
#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/common/VmDigest.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kWebServerFlashHandlerDumpCategory = 27;
constexpr size_t kTaskIdChars = 40;
constexpr size_t kFlashIdChars = 64;

// Lowest byte first whatever the host's own byte order: 92 becomes 5C 00 00 00.
void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_le64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Highest byte first, used only inside the piece message: 16393 (0x4009) becomes 00 00 40 09.
void put_be32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The three-integer head; the total is patched once the body is complete.
std::string head(uint32_t command) {
  std::string out;
  // Placeholder for the total length, which patch_total() overwrites.
  put_le32(out, 0);
  put_le32(out, 1);
  put_le32(out, command);
  return out;
}
// Must be the last step, since bytes appended later would not be counted. The total includes the
// twelve head bytes and so the length field itself.
void patch_total(std::string& answer) {
  std::string total;
  put_le32(total, static_cast<uint32_t>(answer.size()));
  answer.replace(0, 4, total);
}
} // namespace

CVmWebServerFlashHandler::CVmWebServerFlashHandler(int32_t type, int32_t sock, uint32_t id)
    : CVmWebServerHandler(type, sock, id, std::make_unique<CVmWebServerRequestParser>()) {}

int CVmWebServerFlashHandler::recv(const std::string& text) {
  const int r = CVmWebServerHandler::recv(text);
  // A malformed head leaves the fields unusable, so no command is looked at.
  if (r != 0) return r;
  IVmWebServerServices& services = web_server_services();
  // atoi gives 0 for empty or non-numeric text, so a request without a command is answered as
  // command 0.
  const int command = std::atoi(m_request->field("command").c_str());
  switch (command) {
  case 0:
    m_answer = VM::web::ok_page_body();
    break;
  case 1:
    m_answer = head(1) + services.task_container_list_tasks();
    patch_total(m_answer);
    break;
  case 2:
    answer_task_info();
    break;
  case 3:
    answer_piece();
    break;
  case 4:
    m_answer = head(4);
    put_le32(m_answer, global_info().reserve_upload_share());
    patch_total(m_answer);
    break;
  case 6:
    m_answer = head(6);
    put_le32(m_answer, 0);
    patch_total(m_answer);
    break;
  case 7:
    // Presence of the field is enough; "address=" with an empty value is accepted too.
    if (m_request->has_field("address")) m_answer = VM::web::ok_page_body();
    break;
  default:
    break;
  }
  if (dump_enabled(kWebServerFlashHandlerDumpCategory))
    dump_write(kWebServerFlashHandlerDumpCategory,
               VM::format("|WebServerFlashHandler::recv()|%1%|%2%", m_sock, text));
  return 0;
}

void CVmWebServerFlashHandler::answer_task_info() {
  const std::string taskid = m_request->field("taskid");
  // A hash of the wrong length ends in the 404, while a well-formed but unknown one still gets an
  // answer with found = 0.
  if (taskid.size() != kTaskIdChars) return;
  VmWebFlashBitfield info;
  const bool found = web_server_services().task_get_flash_bitfield(peer_from_hex(taskid), info);
  m_answer = head(2);
  // After the 12-byte head, found is at byte 12, multi_file at 13, jm_kind at 14, file_size at 18
  // and the bitfield at 26. An unknown task keeps this layout with zeros and no bitfield, 98 bytes
  // in all.
  m_answer.push_back(found ? 1 : 0);
  m_answer.push_back(found && info.multi_file ? 1 : 0);
  put_le32(m_answer, found ? info.jm_kind : 0);
  put_le64(m_answer, found ? info.file_size : 0);
  if (found) m_answer += info.bits;
  m_answer += taskid;
  m_answer += md5_hex(taskid + "-complete-1");
  patch_total(m_answer);
}

void CVmWebServerFlashHandler::answer_piece() {
  const std::string flashid = m_request->field("flashid");
  const std::string taskid = m_request->field("taskid");
  if (flashid.size() != kFlashIdChars || taskid.size() != kTaskIdChars) return;
  IVmWebServerServices& services = web_server_services();
  const VM::peer hash = peer_from_hex(taskid);
  if (!services.task_get_flash_info(hash)) return;
  const int pieceidx = std::atoi(m_request->field("pieceidx").c_str());
  const int offset = std::atoi(m_request->field("offset").c_str());
  const int len = std::atoi(m_request->field("len").c_str());
  // A length from the query sizes the buffer: keep it to one piece.
  if (len <= 0 || len > kMaxPieceRead) return;
  // The position in 64 bits, negative values refused: in 32 unsigned bits a
  // piece past 4 GiB (or a negative field) wrapped round, and the player was
  // sent bytes from the start of the film as if they were the ones it asked.
  const int64_t position = static_cast<int64_t>(pieceidx) * kPieceSize + offset;
  // Piece 16384 times 262144 gives 4294967296 here, a real position past 4 GiB rather than 0.
  if (pieceidx < 0 || offset < 0 || position < 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(len));
  // A nonzero result drops the whole request; no partly filled buffer is ever sent.
  if (services.file_system_read_file_for_player(hash, std::wstring(), buffer.data(),
                                                static_cast<uint64_t>(position),
                                                static_cast<uint32_t>(len)) != 0)
    return;
  m_answer = head(3) + flashid;
  // The 9 counts the type byte and the two 4-byte integers after this field. For len 16384 it
  // holds 16393, and the whole answer is 12 + 64 + 4 + 16393 = 16473 bytes.
  put_be32(m_answer, static_cast<uint32_t>(len) + 9);
  m_answer.push_back(7);
  put_be32(m_answer, static_cast<uint32_t>(pieceidx));
  put_be32(m_answer, static_cast<uint32_t>(offset));
  m_answer.append(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  patch_total(m_answer);
}

// Setting a nonzero content length marks the answer as decided, so run_once() does not call this
// again.
int CVmWebServerFlashHandler::prepare() {
  if (!m_answer.empty()) {
    m_content_length = static_cast<int64_t>(m_answer.size());
    m_status = 200;
  } else {
    m_status = 404;
    m_content_length = static_cast<int64_t>(VM::web::not_found_body().size());
  }
  return 0;
}

int CVmWebServerFlashHandler::produce() {
  append_output(m_answer.empty() ? VM::web::not_found_body() : m_answer);
  m_finished = true;
  return 0;
}

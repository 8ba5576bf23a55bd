#pragma once
// Answers the movie player's on-demand media requests (/movie/... and
// /tv/..., routing code 4): maps the request to a task and one of its
// sub-files, answers 200 or 206 with "Content-Range: bytes a-b/size", then
// serves the range in blocks of at most 64 KiB read all or nothing through
// the task container. A block that is not stored yet is retried in the first
// pass more than 200 ms after the last attempt; the task follows the
// player's position through these reads. The wait is bounded: once no
// block has come and nothing has reached the task from any source for
// kNothingComesMs (no peer, no media server can give it), or the task is
// gone, the answer ends and the connection is closed after what was sent,
// so the player sees a short answer instead of one that never moves.
//
// Range rules: "bytes=a-" means "to the end"; "bytes=a-b" is bytes a to b
// inclusive, a last position of 0 meaning none, so "bytes=0-0" is the whole
// file with 200 and "bytes=a-0" runs from a to the end; "bytes=-n" is
// the last n bytes with 206 (the whole file from 0 when n is the size or
// more); hex positions ("0x10") are accepted; a last position past the end is
// cut to the last byte; a first position past the last one or past the end is
// answered 416 with "Content-Range: bytes */size", and so is "bytes=-0",
// which asks for no byte at all. A position that is not a number is reported
// and ignored.
//
// The answers carry no validator (no ETag, no Last-Modified), so a Range
// with an If-Range is ignored: the whole file goes out with 200, never a
// range of one file spliced onto bytes of another.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/LocalIO/CVmWebServerHandler.h"
#include "kernel/LocalIO/IVmWebServerServices.h"

class CVmWebServerVodHandler : public CVmWebServerHandler {
public:
  static constexpr uint32_t kBlockBytes = 65536;
  static constexpr int32_t kRetryMs = 200;
  static constexpr int64_t kNothingComesMs = 30000;

  CVmWebServerVodHandler(int32_t type, int32_t sock, uint32_t id);

  int recv(const std::string& text) override;
  int prepare() override;
  int produce() override;
  int write_header() override;

  // A range position: "0x"/"0X" + hex digits, or decimal digits, nothing
  // else. Throws Poco::SyntaxException otherwise.
  static uint64_t parse_number(const std::string& text);

private:
  void not_found();
  int read_data(uint32_t handler_id, uint64_t offset, uint32_t length);
  // A block was missing: ends the answer when nothing can bring it (see the
  // head comment).
  void note_missing_block(uint64_t offset);
  int set_data_info(uint64_t offset, uint32_t length);
  void report_bad_range();

  std::vector<uint8_t> m_data_buffer;
  uint32_t m_last_read_ms;
  // The last time a block went out or bytes were reaching the task.
  int64_t m_last_hope_ms;
  bool m_got_data = false;
  uint64_t m_range_offset = 0;
  uint64_t m_range_end = 0; // inclusive; meaningful when m_end_given
  bool m_end_given = false; // the Range gave a last position other than 0
  std::string m_content_range;
  bool m_empty_suffix = false; // "bytes=-0": nothing can satisfy it
  uint64_t m_suffix_length = 0; // n of "bytes=-n"; 0 when not a suffix range
  uint64_t m_file_offset = 0;
  VmWebSubFile m_file_info;
};

#pragma once
// mp4_outputer: serializes a built head (ftyp, moov, mdat header) and writes
// a new file made of that head followed by the source media bytes.

#include "mp4_explorer/mp4_interfaces.h"

class mp4_outputer : public i_mp4_outputer {
public:
  // Creates the file at head length + media length, writes the head, then
  // copies the media from the source (through the content's querier) in
  // pieces of at most 8192 bytes. On failure the partial file is removed, so
  // a file at `path` is always complete. 0 / -1.
  int write_file(const mp4_content_t& content, const std::wstring& path, const byte_buffer& head,
                 uint64_t start_offset, uint64_t media_length) override;
  // ftyp, moov, then the mdat header for the head's media length. 0 / -1.
  int write_head(const mp4_head_t& head, byte_buffer& buffer) override;
};

#pragma once
// mp4_split: cuts a file at a play time: parse (cached), build the head from
// the key frame at or before that time, then write a new file or hand the
// head to the caller, who copies the media itself. Needs an initialised
// toolkit (mp4_toolkit::init).

#include "mp4_explorer/mp4_interfaces.h"

class mp4_split : public i_mp4_spliter {
public:
  int split_to_file(const std::string& name1, const std::string& name2, const std::wstring& path,
                    double start_seconds) override;
  int split_to_buffer(const std::string& name1, const std::string& name2, byte_buffer& buffer,
                      uint64_t& start_offset, uint64_t& media_length,
                      double start_seconds) override;
};

#pragma once
// The toolkit's worker interfaces and the head record the creater builds.
// Workers are stateless: any thread may call them on published records.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/mp4_content.h"

// A new head (ftyp and moov) for the media from a key frame on. Owns its boxes.
struct mp4_head_t {
  uint64_t start_offset = std::numeric_limits<uint64_t>::max(); // first source byte needed
  uint64_t media_length = 0; // bytes from start_offset to the end of the source mdat payload
  std::unique_ptr<moov_box> moov;
  std::unique_ptr<ftyp_box> ftyp;
};

class i_mp4_parser {
public:
  virtual ~i_mp4_parser() = default;
  // The parsed file (from the cache when parsed before); empty on failure.
  virtual std::shared_ptr<mp4_content_t> parse(const std::string& name1,
                                               const std::string& name2) = 0;
};

class i_mp4_creater {
public:
  virtual ~i_mp4_creater() = default;
  virtual int create(const mp4_content_t& content, mp4_head_t& head, double start_seconds) = 0;
};

class i_mp4_outputer {
public:
  virtual ~i_mp4_outputer() = default;
  virtual int write_file(const mp4_content_t& content, const std::wstring& path,
                         const byte_buffer& head, uint64_t start_offset,
                         uint64_t media_length) = 0;
  virtual int write_head(const mp4_head_t& head, byte_buffer& buffer) = 0;
};

class i_mp4_spliter {
public:
  virtual ~i_mp4_spliter() = default;
  virtual int split_to_file(const std::string& name1, const std::string& name2,
                            const std::wstring& path, double start_seconds) = 0;
  virtual int split_to_buffer(const std::string& name1, const std::string& name2,
                              byte_buffer& buffer, uint64_t& start_offset,
                              uint64_t& media_length, double start_seconds) = 0;
};

#pragma once
// gzip compression of byte strings (zlib with gzip framing). Both calls append
// to `output` and leave what was there before; on failure `output` is
// restored to its earlier content. Each call owns its zlib stream and one
// 2 MiB work buffer, released on every path; reentrant.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// Appends the gzip form of `input` (default level, memory level 9); 0 or -1.
int gzip_compress(std::string_view input, std::string& output);

// Appends the data of the first gzip member of `input`; 0 or -1. Fails on
// anything that is not a complete gzip member: a raw deflate or zlib stream, a
// corrupt stream, a bad trailer checksum or a stream cut off before its
// trailer (no partial success). Bytes after the member are ignored. When the
// inflated data would exceed `max_output` bytes the call fails as well, so a
// caller that knows the expected size can refuse a decompression bomb.
int gzip_decompress(std::string_view input, std::string& output,
                    size_t max_output = std::numeric_limits<size_t>::max());

#pragma once
// The MP4 file parser: reads a file front to back through the content's
// window in chunks of at most 8192 bytes, builds the box tree and skips the
// media data without reading it. Runs on the calling thread only. Every
// failure answers -1, says why in the record's `error` and leaves a partly
// filled record to be discarded.
//
// A fragmented file (movie fragments: a top-level moof, or mvex in the moov,
// as ffmpeg writes with -movflags frag_keyframe) is refused: its samples lie
// in the fragments, which this parser does not read, so its sample tables
// would describe none or only the first part of the film.

#include <cstdint>
#include <string>

#include "mp4_explorer/mp4_content.h"

class i_file_querier;

// Chunk of one read through the querier.
constexpr uint32_t kMp4ReadChunk = 8192;
// Largest payload of a leaf other than mdat held whole in the window; bigger
// leaves are refused so that a hostile size cannot make the parser buffer
// the whole file.
constexpr uint64_t kMp4MaxLeafPayload = 64ull << 20;

// Parses with the toolkit's querier (mp4_toolkit::init). 0 when the file has
// ftyp, moov and a non-empty mdat and is not fragmented.
int parse_file(mp4_content_t& content, const std::string& name1, const std::string& name2);
// The same with an explicit querier (tools, tests, fuzzing).
int parse_file(mp4_content_t& content, i_file_querier* querier, const std::string& name1,
               const std::string& name2);

// Reads the header at the window cursor without consuming it.
int read_box_header(mp4_content_t& content, std::string& type, uint64_t& box_size,
                    uint32_t& header_length);
int parse_boxes(const std::string& prefix, Box* parent, mp4_content_t& content, uint64_t length);
int read_more(mp4_content_t& content);
Box* find_top_box(const mp4_content_t& content, const std::string& type);

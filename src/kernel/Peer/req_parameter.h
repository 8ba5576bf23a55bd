#pragma once
// req_parameter: one allocation of sub-piece requests to a peer, carried from
// the strategy that decides what to fetch down to the piece map that builds
// the request messages. A plain record; zero-initialised by default.

#include <cstdint>

struct req_parameter {
  req_parameter() = default;
  req_parameter(int32_t mode_, uint32_t piece_, int32_t subpiece_, int32_t tag_, bool allow_duplicate_,
                bool grab_allowed_, uint32_t chunk_, uint32_t base_offset_, uint32_t abs_piece_,
                int32_t max_requesters_, int32_t min_age_ms_, int32_t extra_, uint32_t piece_shift_,
                uint32_t start_piece_, uint32_t start_subpiece_)
      : mode(mode_), piece(piece_), subpiece(subpiece_), tag(tag_), allow_duplicate(allow_duplicate_),
        grab_allowed(grab_allowed_), chunk(chunk_), base_offset(base_offset_), abs_piece(abs_piece_),
        max_requesters(max_requesters_), min_age_ms(min_age_ms_), extra(extra_), piece_shift(piece_shift_),
        start_piece(start_piece_), start_subpiece(start_subpiece_) {}

  // Addressing: 3 sends absolute-offset requests (type 236) to media servers
  // and hm peers; the on-demand strategy uses 4, seed sub-files 1.
  int32_t mode = 0;
  uint32_t piece = 0;
  // One sub-piece to allocate, or -1 for free sub-pieces in order.
  int32_t subpiece = 0;
  // Copied into the request node's tag (the strategies keep the time-out).
  int32_t tag = 0;
  // A sub-piece requested from other peers may be requested again, while
  // fewer than max_requesters hold it and more than min_age_ms passed since
  // its first request.
  bool allow_duplicate = false;
  bool grab_allowed = false;
  // Live chunk number: the request's piece number for live peers.
  uint32_t chunk = 0;
  // Added to the sub-piece offset for peers that are not live.
  uint32_t base_offset = 0;
  // Piece number of an absolute-offset request.
  uint32_t abs_piece = 0;
  int32_t max_requesters = 0;
  int32_t min_age_ms = 0;
  // Copied into the request node's extra.
  int32_t extra = 0;
  // Added to the piece number of ordinary requests.
  uint32_t piece_shift = 0;
  // Where the allocation starts (start_piece 0: no start position).
  uint32_t start_piece = 0;
  uint32_t start_subpiece = 0;
};

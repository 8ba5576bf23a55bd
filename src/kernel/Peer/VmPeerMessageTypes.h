#pragma once
// Internal message types of peer message nodes (CVmNode::type) that the
// client-peer layers send, queue and dispatch. The codecs map them to and
// from each dialect's wire ids.

#include <cstdint>

namespace peer_msg {
inline constexpr int32_t kChoke = 0;
inline constexpr int32_t kUnchoke = 1;
inline constexpr int32_t kInterested = 2;
inline constexpr int32_t kNotInterested = 3;
inline constexpr int32_t kHave = 4;
inline constexpr int32_t kBitfield = 5;
inline constexpr int32_t kRequest = 6;
inline constexpr int32_t kPiece = 7;
inline constexpr int32_t kCancel = 8;
inline constexpr int32_t kHandshake = 9;
inline constexpr int32_t kKeepAlive = 136;
inline constexpr int32_t kHaveRange = 181;
inline constexpr int32_t kPeerExchange = 183;
inline constexpr int32_t kLiveBitfield = 193;
inline constexpr int32_t kLiveHave = 194;
inline constexpr int32_t kWindowUpdate = 197;
inline constexpr int32_t kLiveDoNotHave = 198;
inline constexpr int32_t kChunkInfoRequest = 199;
inline constexpr int32_t kChunkInfoResponse = 200;
inline constexpr int32_t kDoNotHavePiece = 201;
inline constexpr int32_t kMetaRequest = 202;
inline constexpr int32_t kPushMeta = 203;
inline constexpr int32_t kInstantInfo = 224;
inline constexpr int32_t kSubfileSizeRequest = 232;
inline constexpr int32_t kSubfileSizeResponse = 233;
inline constexpr int32_t kHeadsInfoRequest = 234;
inline constexpr int32_t kHeadsInfoResponse = 235;
inline constexpr int32_t kMp4Request = 236;
inline constexpr int32_t kMp4Piece = 237;
inline constexpr int32_t kMediaServerText = 238;
inline constexpr int32_t kPushSubfile = 239;

// Argument words of request, piece and have nodes.
inline constexpr size_t kIndexWord = 0;
inline constexpr size_t kOffsetWord = 1;
inline constexpr size_t kLengthWord = 2;
} // namespace peer_msg

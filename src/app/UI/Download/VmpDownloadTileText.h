#pragma once
// The texts of the download tiles: sizes, speeds, the downloaded share and
// the progress line under the picture, and the title of an episode tile.
// Pure functions of their inputs; any thread.

#include <string>

class VmpTaskEntity;

namespace vmdl {

// Bytes as "%0.1fG" above 1000 MB, else "%0.1fM".
std::string sizeText(double bytes);
// The episode tile's size: empty while the whole part of the size is 0.
std::string episodeSizeText(double bytes);
// Bytes per second as "%0.1lfMB/S", "%0.1lfKB/S" or "%0.0lfB/S".
std::string speedText(double bytesPerSecond);
// done * 100 / total cut to a whole number, 0 when total is below `minTotal`
// (the collection tile takes any total above 0, the episode tile 1 or more),
// and kept within 0..100.
int percentOf(double done, double total, double minTotal);
// The line under the picture of a download in `state` (1..9): "已下载100%"
// when finished, else the percentage and the state's text ("暂停中...",
// "等待中...", "0KB/S" when held, else the speed). The collection tile
// separates them with ", ", the episode tile with the full-width "，".
enum class Tile { kCollection, kEpisode };
std::string progressLine(Tile tile, int state, int percent, double bytesPerSecond);
// The episode tile's title: the episode's own name when it differs from the
// media's (nothing when the media has no name then), else the media name.
std::string episodeTitle(const VmpTaskEntity& task);

inline constexpr const char* kPlayText = "播放";
inline constexpr const char* kNotYetPlayable = "下载5%即可播放";
inline constexpr const char* kPauseAll = "全部暂停";
inline constexpr const char* kStartAll = "全部开始";
inline constexpr const char* kDelete = "删除";
inline constexpr const char* kDone = "完成";
// Seconds a download must have playable before its tile plays it.
inline constexpr double kPlayableSeconds = 10;

} // namespace vmdl

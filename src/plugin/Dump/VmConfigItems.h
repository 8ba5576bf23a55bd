#pragma once
// The table of numbered configuration items. Item k (0 to 255) is stored in
// the profile's section "participation" under the key config_item_key(k); the
// table is closed by "max_config_index", which is no item. Keys are fixed: the
// profile files on devices and the update files on the server use them.

#include <string_view>

namespace config_item {

// Number of items; ids from kCount on are refused by every entry point.
constexpr int kCount = 256;

// Ids whose meaning the kernel core fixes (the rest are read by their modules
// with plain numbers).
constexpr int kMaxUploadPeerCount = 8;
constexpr int kInactiveUploadSpeed = 69;
constexpr int kEnableQualityCollecting = 114;
constexpr int kReporterBootstrapPort = 115;
constexpr int kStrParam = 130;
constexpr int kFirstDumpSwitch = 206; // 206 to 236: dump categories 0 to 30
constexpr int kLastDumpSwitch = 236;
constexpr int kEnableLogUpload = 238;
constexpr int kUploadDump = 239;
constexpr int kUploadLogPriority = 240;
constexpr int kGlobalPeerId = 242;
constexpr int kRecordMacAddress = 249;
constexpr int kRecordIosSandboxName = 250;
constexpr int kRecordMobileNetType = 251;
constexpr int kRecordPlatformName = 252;
constexpr int kRecordUiVersion = 253;
constexpr int kEnablePreloadTask = 255;

} // namespace config_item

// Key of item `id`; "max_config_index" for 256; nullptr outside 0 to 256.
const wchar_t* config_item_key(int id);
// Id of the item whose key equals `key` exactly; -1 when there is none.
int config_item_id(std::wstring_view key);

#pragma once
// The kernel's version texts and the platform names of the client types.

#include <cstdint>
#include <string>

// "2.8.8.124" and "2.8.8.124Beta", narrow and wide.
const char* kernel_version();
const char* kernel_full_version();
std::wstring kernel_version_wide();
// No caller in this build: the statistics reporter takes the short version.
std::wstring kernel_full_version_wide();

// 136 "PC", 197 "iphone", 198 "ipad", 199 "aphone", 200 "apad", 201 "wphone",
// 202 "wpad", 203 "tv"; any other client type gives the empty name.
std::string platform_name(uint32_t client_type);

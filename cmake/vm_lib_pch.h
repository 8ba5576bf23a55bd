// The standard headers nearly every library source includes, compiled once
// per build folder and shared by every library (cmake/VmBuildSpeed.cmake).
// Only system headers: a project header here would rebuild every library
// whenever it changes. A source still includes what it uses: the check that
// compiles every file on its own (.ci/standalone) builds without this header.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

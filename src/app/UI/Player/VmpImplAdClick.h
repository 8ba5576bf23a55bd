#pragma once
// Two things a tap on an ad can do with its link: open it in the system
// browser, or play it as a video in the application's player (the local
// media screen entered as an ad). Both refuse without a network. Main thread.

#include <optional>
#include <string>

class VmpImplAdClick {
public:
  static bool showInSafari(const std::optional<std::string>& link);
  static bool openPlayer(const std::optional<std::string>& link, const std::optional<std::string>& title);
  static bool p_isNetAvailable();
};

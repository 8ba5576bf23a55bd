#pragma once
// The four texts with which the item now playing on the media page can be
// shared (title, one-line description, share URL, picture URL), read from
// the shared page model when the object is made; later changes of the model
// are not followed. Each text is "" until filled. Main thread.

#include <memory>
#include <optional>
#include <string>

class VmpCurrentPlayVideoInfo;

class VmpCurrentShareInfo {
public:
  VmpCurrentShareInfo();
  // Title, URL and picture are all present (the description may be empty).
  bool isValid() const { return !m_title.empty() && !m_url.empty() && !m_image.empty(); }
  const std::string& title() const { return m_title; }
  const std::string& aword() const { return m_aword; }
  const std::string& url() const { return m_url; }
  const std::string& image() const { return m_image; }

  void initWhenPlayMedia(const VmpCurrentPlayVideoInfo& info);
  void initWhenPlayMediaAdvance(const VmpCurrentPlayVideoInfo& info);
  void initWhenPlayVideoRelative(const VmpCurrentPlayVideoInfo& info);
  void initWhenPlayShortVideo();
  // The text, or "" for none.
  static std::string validString(const std::optional<std::string>& s) { return s.value_or(""); }

private:
  std::string m_title, m_aword, m_url, m_image;
};

/*
 * Looks pictures up by name and draws them on first request, keeping the result for later ones.
 * Both image getters go through drawnAt, which redraws the vector shape for a new size instead of
 * scaling pixels.
 */
#include "app/UI/Pictures/VmpPictureTable.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace pui = platform::ui;

// Drops one trailing ".png", so "home.png" and "home" find the same picture; a bare ".png" is
// kept.
std::string VmpPictureTable::key(const std::string& name) {
  std::string k = name;
  if (k.size() > 4 && k.compare(k.size() - 4, 4, ".png") == 0) k.resize(k.size() - 4);
  return k;
}

std::shared_ptr<const pui::Image> VmpPictureTable::named(const std::string& name) {
  return drawnAt(name, 0, 0);
}

bool VmpPictureTable::contains(const std::string& name) const {
  return m_pictures.count(key(name)) != 0;
}

std::vector<std::string> VmpPictureTable::names() const {
  std::vector<std::string> out;
  out.reserve(m_pictures.size());
  for (const auto& [name, picture] : m_pictures)
    out.push_back(name);
  return out;
}

std::shared_ptr<const pui::Image> VmpPictureTable::drawnAt(const std::string& name, int width,
                                                           int height) {
  std::string k = key(name);
  auto it = m_pictures.find(k);
  if (it == m_pictures.end()) return nullptr;
  // A missing size means the picture's own, and both share the plain key. Other sizes get keys
  // such as "home@80x40".
  if (width <= 0 || height <= 0 || (width == it->second.width && height == it->second.height)) {
    width = it->second.width;
    height = it->second.height;
  } else {
    k += "@" + std::to_string(width) + "x" + std::to_string(height);
  }
  if (auto cached = m_cache.find(k); cached != m_cache.end()) return cached->second;
  // Each side is limited separately, after the key was built from the requested size.
  width = std::min(width, pui::Image::kMaxSide);
  height = std::min(height, pui::Image::kMaxSide);
  auto image = std::make_shared<pui::Image>(pui::Image::filled(width, height, pui::Color::clear()));
  {
    pui::GraphicsContext ctx(*image);
    it->second.draw(ctx.native(), width, height);
  }
  m_cache[k] = image;
  return image;
}

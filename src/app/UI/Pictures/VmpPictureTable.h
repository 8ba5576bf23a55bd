#pragma once
// A family of pictures drawn from shapes, each drawn on first use and kept
// for the process. Not thread-safe: the catalogue serialises its callers.

#include "platform/ui/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct _cairo;

// A picture drawn from shapes: its size in points and how to draw it in a
// context of that size.
struct VmpDrawnPicture {
  int width = 0;
  int height = 0;
  std::function<void(_cairo*, double w, double h)> draw;
};

using VmpPictureMap = std::map<std::string, VmpDrawnPicture>;

class VmpPictureTable {
public:
  explicit VmpPictureTable(VmpPictureMap pictures) : m_pictures(std::move(pictures)) {}
  // `name` with or without ".png"; nullptr when the table has no such picture.
  std::shared_ptr<const platform::ui::Image> named(const std::string& name);
  // The same picture drawn at another size, as a picture stretched by its
  // caps would look: its shapes keep their line widths and corners.
  std::shared_ptr<const platform::ui::Image> drawnAt(const std::string& name, int width,
                                                     int height);
  bool contains(const std::string& name) const;
  std::vector<std::string> names() const;

  // `name` without a trailing ".png".
  static std::string key(const std::string& name);

private:
  VmpPictureMap m_pictures;
  std::map<std::string, std::shared_ptr<const platform::ui::Image>> m_cache;
};

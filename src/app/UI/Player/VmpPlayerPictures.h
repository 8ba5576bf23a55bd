#pragma once
// The player's pictures ("pui_..."), drawn from shapes on first use and kept
// for the process, so the repository holds no binary pictures. An unknown
// name answers nullptr. Main thread.

#include "platform/ui/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

struct _cairo;

// A picture drawn from shapes: its size in points and how to draw it in a
// context of that size.
struct VmpDrawnPicture {
  int width = 0;
  int height = 0;
  std::function<void(_cairo*, double w, double h)> draw;
};

// A table of drawn pictures: each is drawn on first use and kept.
class VmpPictureTable {
public:
  explicit VmpPictureTable(std::map<std::string, VmpDrawnPicture> pictures) : m_pictures(std::move(pictures)) {}
  // `name` with or without ".png"; nullptr when the table has no such picture.
  std::shared_ptr<const platform::ui::Image> named(const std::string& name);
  // The same picture drawn at another size, as a picture stretched by its
  // caps would look: its shapes keep their line widths and corners.
  std::shared_ptr<const platform::ui::Image> drawnAt(const std::string& name, int width, int height);

private:
  std::map<std::string, VmpDrawnPicture> m_pictures;
  std::map<std::string, std::shared_ptr<const platform::ui::Image>> m_cache;
};

class VmpPlayerPictures {
public:
  // `name` with or without ".png".
  static std::shared_ptr<const platform::ui::Image> named(const std::string& name);
  static std::shared_ptr<const platform::ui::Image> drawnAt(const std::string& name, int width, int height);
};

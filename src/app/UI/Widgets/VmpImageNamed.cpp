/*
 * Tries the drawn catalogue first; only on a miss is a bundle file loaded, into a new Image object
 * each time.
 */
#include "app/UI/Widgets/VmpImageNamed.h"

#include "app/UI/Pictures/VmpPictureCatalogue.h"
#include "platform/Bundle.h"

std::shared_ptr<const platform::ui::Image> VmpImageNamed(const std::string& name) {
  if (auto drawn = VmpPictureCatalogue::named(name)) return drawn;
  std::string base = name;
  std::string type = "png";
  // "a.b.png" splits at its last dot into "a.b" and "png"; a name whose only dot comes first stays
  // whole.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    type = name.substr(dot + 1);
  }
  const auto path = platform::foundation::Bundle::main().path_for_resource(base, type);
  if (!path) return nullptr;
  auto image = platform::ui::Image::load(*path);
  if (!image) return nullptr;
  return std::make_shared<const platform::ui::Image>(std::move(*image));
}

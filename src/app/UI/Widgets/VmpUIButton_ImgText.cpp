/*
 * Places a button's image and title through edge insets alone.
 */
#include "app/UI/Widgets/VmpUIButton_ImgText.h"

void VmpSetImageWithTitle(platform::ui::Button& button, std::shared_ptr<const platform::ui::Image> image,
                          const std::string& title, platform::ui::ControlState state, double width) {
  // Read before the move below empties image; no image counts as 0.
  const double image_w = image ? image->width() : 0;
  button.set_content_mode(platform::ui::ContentMode::kTopLeft);
  // A width of 100 and a 40-point image give -30 - 20 = -50.
  button.set_image_edge_insets({0, -(width - image_w) * 0.5 - 20, 0, 0});
  button.set_image(std::move(image), state);
  button.set_font(platform::ui::Font("HelveticaNeue", 21));
  button.set_title_edge_insets({0, width, 0, 0});
  button.set_title(title, state);
}

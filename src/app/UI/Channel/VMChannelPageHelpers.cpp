/*
 * Both functions keep no state: one unpacks an entity into plain strings for the channel page, the
 * other builds a new view on each call.
 */
#include "app/UI/Channel/VMChannelPageHelpers.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;

namespace vmchannel {

void askMediaPage(const std::shared_ptr<VMChannelDetailControllerProtocol>& d, const std::string& type,
                  const std::shared_ptr<VmpMediaItemEntity>& e) {
  // field() already copes with a null entity, so without the check on e a page would be requested
  // with four empty strings.
  if (!d || !e) return;
  d->navigationToMediaPageWithType(type, field(e, &VmpMediaItemEntity::mid), field(e, &VmpMediaItemEntity::name),
                                   field(e, &VmpMediaItemEntity::releaseDate), field(e, &VmpMediaItemEntity::vv));
}

std::shared_ptr<ui::View> sectionHeader(const std::string& name) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 1024, 34));
  header->set_background_color(ui::Color::white());
  auto mark = std::make_shared<ui::Label>(ui::Rect(25, 25, 3, 20));
  // Components run from 0 to 1; the .0 matters, as the integer division 247 / 255 gives 0.
  mark->set_background_color(ui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  header->add_subview(mark);
  // The bar ends at x = 28, so the title starts 8 points after it and ends at 1004, 20 short of
  // the header's right edge.
  auto title = std::make_shared<ui::Label>(ui::Rect(36, 25, 968, 20), name);
  title->set_font(ui::Font::system(20));
  title->set_text_color(ui::Color::rgba(0.2, 0.2, 0.2));
  header->add_subview(title);
  return header;
}

} // namespace vmchannel

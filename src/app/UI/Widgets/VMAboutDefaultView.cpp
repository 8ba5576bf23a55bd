/*
 * Covers a view with a white page that explains missing content, and takes it away again. There is
 * no object state: the tags in the view tree are the only record, so showing, hiding and the
 * visibility check all find the cover by kCoverTag. A show reuses or creates the cover, sizes it
 * and then lets creatDefaultViewWithType replace what is on it. Hiding only sets the hidden flag,
 * which leaves the cover in place for the next show.
 */
#include "app/UI/Widgets/VMAboutDefaultView.h"

#include "app/UI/Widgets/VmpColor.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>

using platform::ui::Rect;
using platform::ui::View;

namespace {

struct Look {
  const char* image;
  const char* text;
};

// The type is the index into the table, so the order of the rows is part of the contract and a new
// row also needs the range check below raised. Types outside 0..10, the compact 11 among them,
// have no row and give null.
const Look* lookOf(std::int32_t type) {
  static const Look kLooks[] = {
      {"default_noNetwork", "无法获取数据请稍后重试"},
      {"default_noDownload", "暂无下载任务"},
      {"default_noComment", "暂无评论"},
      {"default_noCollect", "暂无收藏影片"},
      {"default_noPlay", ""},
      {"default_noNetwork_Relate", "无法获取数据请稍后重试"},
      {"default_noPlay_Relate", "暂无相关视频"},
      {"default_noPlay", "无筛选结果，尝试更改条件"},
      {"default_noPlay", "暂无搜索结果"},
      {"default_noPlay", "无观看记录"},
      {"default_noPlay", "该媒体暂不支持点播"},
  };
  if (type < 0 || type > 10) return nullptr;
  return &kLooks[type];
}

} // namespace

std::optional<std::string> VMAboutDefaultView::getDefaultImageNameWithType(std::int32_t type) {
  if (const Look* look = lookOf(type)) return std::string(look->image);
  return std::nullopt;
}

std::shared_ptr<const platform::ui::Image> VMAboutDefaultView::getDefaultImageWithType(std::int32_t type) {
  const auto name = getDefaultImageNameWithType(type);
  // An unknown type gives a null image, and the picture view is then created without one.
  return name ? VmpImageNamed(*name) : nullptr;
}

// An empty answer does not tell an unknown type from a known one: type 4 has a row with a picture
// but no text.
std::string VMAboutDefaultView::getDefaultStringWithType(std::int32_t type) {
  const Look* look = lookOf(type);
  return look ? look->text : "";
}

void VMAboutDefaultView::creatDefaultViewWithType(std::int32_t type, View& cover, Retry retry) {
  // Walks a copy of the list, because removing a view changes the cover's own list during the
  // loop. The old retry button goes too, so an earlier show's action cannot be called from the new
  // content.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(cover.subviews())) sub->remove_from_superview();
  auto container = std::make_shared<View>(Rect{0, 0, 272, 338});
  container->set_tag(kContainerTag);
  auto image = std::make_shared<platform::ui::ImageView>(Rect{0, 0, 272, 219}, getDefaultImageWithType(type));
  image->set_identifier("coverImage");
  auto label = std::make_shared<platform::ui::Label>(Rect{63, 219, 146, 64}, getDefaultStringWithType(type));
  label->set_text_alignment(platform::ui::TextAlignment::kCenter);
  label->set_text_color(platform::ui::Color::white(135.0 / 255));
  label->set_font(platform::ui::Font::system(24));
  label->set_number_of_lines(2);
  label->set_identifier("coverText");
  auto button = std::make_shared<platform::ui::Button>(Rect{77, 299, 119, 42}, "重试", platform::ui::ButtonType::kCustom);
  if (auto bg = VmpImageNamed("default_retryButton")) {
    button->set_background_image(std::make_shared<const platform::ui::Image>(bg->stretchable(12, 12)));
  }
  button->set_title_color(platform::ui::Color::white(135.0 / 255));
  button->set_background_color(platform::ui::Color::clear());
  button->set_identifier("coverRetry");
  // The button is created in every case and merely hidden here, so it can be looked up by its
  // identifier even when no retry is offered.
  if (retry && type != 6 && type != 10) {
    button->add_action(platform::ui::ControlEvent::kTouchUpInside, [retry](platform::ui::Control&) { retry(); });
    button->set_hidden(false);
  } else {
    button->set_hidden(true);
  }
  // Centring reads the cover's size, so the cover must have its frame before this method is
  // called.
  const Rect c = cover.bounds();
  // The compact layout has fixed places and ignores the cover's size.
  if (type == 11) {
    image->set_frame({24, -8, 224, 180});
    label->set_frame({63, 172, 146, 64});
    button->set_frame({53, 253, 119, 42});
    container->set_frame({234, -8, 224, 299});
  } else {
    // On a 1024 x 415 cover this gives x = (1024 - 272) / 2 = 376 and y = (415 - 338) / 2 = 38.5.
    container->set_frame({(c.size.width - 272) / 2, (c.size.height - 338) / 2, 272, 338});
  }
  container->add_subview(image);
  container->add_subview(label);
  container->add_subview(button);
  cover.add_subview(container);
}

void VMAboutDefaultView::showDefautViewOnView(View& view, std::int32_t imageType, Retry retry) {
  auto cover = view.view_with_tag(kCoverTag);
  // The lookup can answer the view itself if it bears the same tag; it must not become its own
  // cover, so a new one is made.
  if (!cover || cover.get() == &view) {
    cover = std::make_shared<View>();
    cover->set_background_color(platform::ui::Color::white());
    cover->set_tag(kCoverTag);
    view.add_subview(cover);
  }
  cover->set_hidden(false);
  const Rect b = view.bounds();
  // In a view 300 points high the cover is still 415 high and reaches beyond the view's lower
  // edge.
  cover->set_frame({0, 0, b.size.width, std::max(b.size.height, kMinHeight)});
  creatDefaultViewWithType(imageType, *cover, std::move(retry));
  // Views added since the last show would otherwise lie above the reused cover.
  if (auto parent = cover->superview()) parent->bring_subview_to_front(*cover);
}

void VMAboutDefaultView::showDefautViewOnView(View& view, std::int32_t imageType, Retry retry, float distance) {
  // The plain show places the container first; the frame set below replaces that place, for the
  // compact type as well. A distance of 20 puts the top at 171.
  showDefautViewOnView(view, imageType, std::move(retry));
  auto cover = view.view_with_tag(kCoverTag);
  if (!cover) return;
  Rect f = cover->frame();
  f.size.height = std::max(f.size.height, kMinHeight);
  cover->set_frame(f);
  if (auto container = cover->view_with_tag(kContainerTag))
    container->set_frame({(f.size.width - 272) / 2, double(distance) + 151, 272, 338});
}

void VMAboutDefaultView::hideCoverView(View& view) {
  // Does nothing when no cover was ever shown.
  if (auto cover = view.view_with_tag(kCoverTag)) cover->set_hidden(true);
}

bool VMAboutDefaultView::coverViewIsShow(View& view) {
  auto cover = view.view_with_tag(kCoverTag);
  return cover && !cover->hidden();
}

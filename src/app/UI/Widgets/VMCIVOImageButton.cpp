/*
 * Loads one icon per button state and manages the title label under it. showURL() records the
 * address for a state, asks the shared downloader for it and shows what is cached, or a blank
 * canvas while waiting. The downloader later reports back by address, and the report is matched
 * against the two stored addresses to find the state to fill. The stored addresses must therefore
 * stay in step with what was requested.
 */
#include "app/UI/Widgets/VMCIVOImageButton.h"

#include "app/UI/Widgets/VmpColor.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>

using platform::ui::Color;
using platform::ui::ControlState;
using platform::ui::Image;
using platform::ui::ImageDownloader;
using platform::ui::Rect;

void VMCIVOImageButton::makeTitleLabel(const Rect& frame, const platform::ui::Font& font, const Color& normal,
                                       const Color& highlighted) {
  if (m_title_label) return;
  m_title_label = std::make_shared<platform::ui::Label>(frame);
  m_title_label->set_text_alignment(platform::ui::TextAlignment::kCenter);
  m_title_label->set_background_color(Color::clear());
  m_title_label->set_font(font);
  m_title_color = normal;
  m_title_highlighted_color = highlighted;
  // The highlight may have been set before the label existed, so the remembered flag picks the
  // first colour.
  m_title_label->set_text_color(m_title_highlighted ? highlighted : normal);
  add_subview(m_title_label);
}

void VMCIVOImageButton::setTitle(const std::string& title) {
  // The width is read from the bounds once; later resizing does not pass through here again.
  makeTitleLabel({0, 36, bounds().size.width, 13}, platform::ui::Font::system(13), VmpRGB(119, 119, 119),
                 VmpRGB(247, 110, 0));
  m_title_label->set_text(title);
}

void VMCIVOImageButton::setTitle(const std::string& title, double fontSize, const Color& color) {
  // Sits on the bottom edge: a button 39 points high puts the label at y = 28.
  makeTitleLabel({0, bounds().size.height - 11, bounds().size.width, 11}, platform::ui::Font::system(fontSize), color,
                 VmpRGB(255, 115, 11));
  m_title_label->set_text(title);
}

void VMCIVOImageButton::setTitlehighlighted(bool highlighted) {
  m_title_highlighted = highlighted;
  if (m_title_label) m_title_label->set_text_color(highlighted ? m_title_highlighted_color : m_title_color);
}

std::shared_ptr<const Image> VMCIVOImageButton::getNewImageWithOldImage(const Image* image, platform::ui::Size size) {
  const int w = static_cast<int>(std::lround(static_cast<float>(size.width)));
  const int h = static_cast<int>(std::lround(static_cast<float>(size.height)));
  auto canvas = std::make_shared<Image>(w, h);
  // A null or empty picture still yields a canvas, fully transparent, so callers can show it while
  // loading.
  if (image && !image->empty()) {
    platform::ui::GraphicsContext ctx(*canvas);
    // The square is fixed and ends at (112, 70), whatever `size` is; a smaller canvas cuts it off.
    ctx.draw_image(*image, Rect{52, 10, 60, 60});
  }
  return canvas;
}

std::shared_ptr<const Image> VMCIVOImageButton::createImageWithColor(const Color& color, const Rect& rect) {
  auto image = std::make_shared<Image>(static_cast<int>(std::lround(rect.size.width)),
                                       static_cast<int>(std::lround(rect.size.height)));
  platform::ui::GraphicsContext ctx(*image);
  // Only the size of `rect` counts; its origin is ignored.
  ctx.fill_rect(Rect{0, 0, rect.size.width, rect.size.height}, color);
  return image;
}

// `stored` must be one of the two address members itself, not a copy: its identity tells which
// state is the other one.
void VMCIVOImageButton::showURL(std::string& stored, const std::string& url, ControlState state) {
  if (!stored.empty()) {
    // The other state may still wait for the same address.
    const std::string& other = (&stored == &m_normal_url) ? m_highlighted_url : m_normal_url;
    // If both states show the same address and one changes, the observer stays, or the other state
    // would never get its picture.
    if (other != stored) ImageDownloader::shared().removeObserver(stored, this);
    stored.clear();
  }
  if (url.empty()) {
    set_image(placeholderImage(), state);
    return;
  }
  // Recorded before the request, because a report is accepted only for a stored address.
  stored = url;
  const auto cached = ImageDownloader::shared().imageForURL(url, observerSelf());
  auto composed = getNewImageWithOldImage(cached.get(), kIconCanvas);
  set_image(composed ? composed : placeholderImage(), state);
}

void VMCIVOImageButton::setNormalImageURL(const std::string& url) { showURL(m_normal_url, url, ControlState::kNormal); }

void VMCIVOImageButton::setHighlightedImageURL(const std::string& url) {
  showURL(m_highlighted_url, url, ControlState::kSelected);
}

// The stored addresses and the images on show stay as they are, so setting the same address again
// starts a new request.
void VMCIVOImageButton::cancelImageLoad() {
  if (!m_normal_url.empty()) ImageDownloader::shared().cancel(m_normal_url, this);
  if (!m_highlighted_url.empty()) ImageDownloader::shared().cancel(m_highlighted_url, this);
}

void VMCIVOImageButton::imageDownloaderDidLoad(const std::string& url, const std::shared_ptr<const Image>& image) {
  auto composed = getNewImageWithOldImage(image.get(), kIconCanvas);
  if (url == m_normal_url) {
    set_image(composed, ControlState::kNormal);
  } else if (url == m_highlighted_url) {
    set_image(composed, ControlState::kHighlighted);
    set_image(composed, ControlState::kSelected);
  } else {
    // A report for an address that has since been replaced ends here, before the delegate hears of
    // it.
    return;
  }
  if (auto d = delegate()) d->imageViewLoadedImage(*this);
}

void VMCIVOImageButton::imageDownloaderDidFail(const std::string& url, const std::string& error) {
  if (url != m_normal_url || url != m_highlighted_url) return;
  if (auto d = delegate()) d->imageViewFailedToLoadImage(*this, error);
}

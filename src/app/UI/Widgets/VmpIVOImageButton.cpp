/*
 * Shows the picture of an address on a button, with the placeholder until it arrives.
 * setImageURL() registers with the shared downloader, whose answer comes back through the two
 * callbacks; both compare addresses, so a late answer for an earlier one is ignored.
 */
#include "app/UI/Widgets/VmpIVOImageButton.h"

using platform::ui::ControlState;
using platform::ui::ImageDownloader;

VmpIVOImageButton::VmpIVOImageButton(const platform::ui::Rect& frame,
                                     std::shared_ptr<const platform::ui::Image> placeholder)
    : Button(platform::ui::ButtonType::kCustom), m_placeholder(std::move(placeholder)) {
  set_frame(frame);
  if (m_placeholder) set_image(m_placeholder, ControlState::kNormal);
}

VmpIVOImageButton::~VmpIVOImageButton() {
  if (!m_url.empty()) ImageDownloader::shared().removeObserver(m_url, this);
}

void VmpIVOImageButton::cancelImageLoad() {
  if (!m_url.empty()) ImageDownloader::shared().removeObserver(m_url, this);
}

void VmpIVOImageButton::setImageURL(const std::string& url) {
  // Must come before m_url changes, since the registration is removed under the old address.
  if (!m_url.empty()) ImageDownloader::shared().removeObserver(m_url, this);
  m_url = url;
  set_image(m_placeholder, ControlState::kNormal);
  if (url.empty()) return;
  // A picture returned at once is shown without telling the delegate.
  if (auto image = ImageDownloader::shared().imageForURL(url, observerSelf())) set_image(image, ControlState::kNormal);
}

void VmpIVOImageButton::imageDownloaderDidLoad(const std::string& url,
                                               const std::shared_ptr<const platform::ui::Image>& image) {
  if (url != m_url) return;
  set_image(image, ControlState::kNormal);
  if (auto d = delegate()) d->imageViewLoadedImage(*this);
}

void VmpIVOImageButton::imageDownloaderDidFail(const std::string& url, const std::string& error) {
  if (url != m_url) return;
  if (auto d = delegate()) d->imageViewFailedToLoadImage(*this, error);
}

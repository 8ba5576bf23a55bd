/*
 * Requests a picture from the shared downloader and shows it once it is there. setImageURL ends
 * the old wait, shows the placeholder and asks for the new address; the answer comes back from
 * that call or later through the two callbacks, which compare addresses first.
 */
#include "app/UI/Widgets/VmpIVOImageView.h"

using platform::ui::ImageDownloader;

VmpIVOImageView::VmpIVOImageView(const platform::ui::Rect& frame, std::shared_ptr<const platform::ui::Image> placeholder)
    : ImageView(frame, placeholder), m_placeholder(std::move(placeholder)) {}

VmpIVOImageView::~VmpIVOImageView() {
  if (!m_url.empty()) ImageDownloader::shared().removeObserver(m_url, this);
}

void VmpIVOImageView::cancelImageLoad() {
  if (!m_url.empty()) ImageDownloader::shared().removeObserver(m_url, this);
}

void VmpIVOImageView::setImageURL(const std::string& url) {
  // The observer is removed under the address still held in m_url, so this has to happen before
  // m_url changes.
  cancelImageLoad();
  m_url = url;
  set_image(m_placeholder);
  if (url.empty()) return;
  std::shared_ptr<platform::ui::ImageDownloadObserver> me = self<VmpIVOImageView>();
  // A picture returned at once is shown without telling the delegate; only the callbacks do that.
  if (auto image = ImageDownloader::shared().imageForURL(url, me)) set_image(image);
}

void VmpIVOImageView::imageDownloaderDidLoad(const std::string& url,
                                             const std::shared_ptr<const platform::ui::Image>& image) {
  if (url != m_url) return;
  set_image(image);
  if (auto d = delegate()) d->imageViewLoadedImage(*this);
}

void VmpIVOImageView::imageDownloaderDidFail(const std::string& url, const std::string& error) {
  if (url != m_url) return;
  if (auto d = delegate()) d->imageViewFailedToLoadImage(*this, error);
}

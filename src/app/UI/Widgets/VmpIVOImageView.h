#pragma once
// An image view that shows the picture of an address: the placeholder until
// the shared loader (platform::ui::ImageDownloader) has the picture, then the
// picture. Setting another address (or none) stops waiting for the old one,
// so a late answer for an address the view no longer shows changes nothing.
// Main thread; made with std::make_shared.
#include "app/UI/Widgets/VmpIVOImageDelegate.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/ImageView.h"

#include <memory>
#include <string>

class VmpIVOImageView : public platform::ui::ImageView, public platform::ui::ImageDownloadObserver {
public:
  explicit VmpIVOImageView(const platform::ui::Rect& frame = {},
                           std::shared_ptr<const platform::ui::Image> placeholder = nullptr);
  ~VmpIVOImageView() override;
  std::string class_name() const override { return "VmpIVOImageView"; }

  const std::shared_ptr<const platform::ui::Image>& placeholderImage() const { return m_placeholder; }
  void setPlaceholderImage(std::shared_ptr<const platform::ui::Image> image) { m_placeholder = std::move(image); }
  // Empty: the placeholder, nothing loads.
  void setImageURL(const std::string& url);
  const std::string& imageURL() const { return m_url; }
  void cancelImageLoad();

  std::shared_ptr<VmpIVOImageDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<VmpIVOImageDelegate>& d) { m_delegate = d; }

  void imageDownloaderDidLoad(const std::string& url, const std::shared_ptr<const platform::ui::Image>& image) override;
  void imageDownloaderDidFail(const std::string& url, const std::string& error) override;

private:
  std::shared_ptr<const platform::ui::Image> m_placeholder;
  std::string m_url;
  std::weak_ptr<VmpIVOImageDelegate> m_delegate;
};

#pragma once
// A custom button whose normal image is the picture of an address: the
// placeholder until the shared loader has it. Subclasses that show pictures
// for several states (VMCIVOImageButton) override the loader callbacks.
// Main thread; made with std::make_shared.
#include "app/UI/Widgets/VmpIVOImageDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageDownloader.h"

#include <memory>
#include <string>

class VmpIVOImageButton : public platform::ui::Button, public platform::ui::ImageDownloadObserver {
public:
  explicit VmpIVOImageButton(const platform::ui::Rect& frame = {},
                             std::shared_ptr<const platform::ui::Image> placeholder = nullptr);
  ~VmpIVOImageButton() override;
  std::string class_name() const override { return "VmpIVOImageButton"; }

  const std::shared_ptr<const platform::ui::Image>& placeholderImage() const { return m_placeholder; }
  void setPlaceholderImage(std::shared_ptr<const platform::ui::Image> image) { m_placeholder = std::move(image); }
  // The normal-state image from `url`; empty shows the placeholder.
  void setImageURL(const std::string& url);
  const std::string& imageURL() const { return m_url; }
  virtual void cancelImageLoad();

  std::shared_ptr<VmpIVOImageDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<VmpIVOImageDelegate>& d) { m_delegate = d; }

  void imageDownloaderDidLoad(const std::string& url, const std::shared_ptr<const platform::ui::Image>& image) override;
  void imageDownloaderDidFail(const std::string& url, const std::string& error) override;

protected:
  std::shared_ptr<platform::ui::ImageDownloadObserver> observerSelf() { return self<VmpIVOImageButton>(); }

private:
  std::shared_ptr<const platform::ui::Image> m_placeholder;
  std::string m_url;
  std::weak_ptr<VmpIVOImageDelegate> m_delegate;
};

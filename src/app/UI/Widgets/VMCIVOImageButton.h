#pragma once
// A picture-loading button that shows a remote icon per state with a title
// under it (tab bar, its pop-up of surplus channels, navigation bars).
// Icons are composed into a 164 x 112 canvas at (52, 10, 60, 60) before they
// are shown, so every icon takes the same place whatever its own size.
// `normalImageURL` feeds the normal state, `highlightedImageURL` the
// selected (and, once loaded, the highlighted) state. The title label is
// made by whichever title operation runs first, which fixes its geometry and
// colours; later calls change only the text. Main thread; std::make_shared.
#include "app/UI/Widgets/VmpIVOImageButton.h"
#include "platform/ui/Label.h"

#include <memory>
#include <optional>
#include <string>

class VMCIVOImageButton : public VmpIVOImageButton {
public:
  static constexpr platform::ui::Size kIconCanvas{164, 112};

  using VmpIVOImageButton::VmpIVOImageButton;
  std::string class_name() const override { return "VMCIVOImageButton"; }

  // Label (0, 36, width, 13), system 13, grey 119 / orange (247, 110, 0).
  void setTitle(const std::string& title);
  // Label (0, height - 11, width, 11), system `fontSize`, `color` / (255, 115, 11).
  void setTitle(const std::string& title, double fontSize, const platform::ui::Color& color);
  void setTitlehighlighted(bool highlighted);
  bool titleHighlighted() const { return m_title_highlighted; }
  const std::shared_ptr<platform::ui::Label>& btnTitleLable() const { return m_title_label; }

  // Empty: the placeholder for that state, nothing loads.
  void setNormalImageURL(const std::string& url);
  void setHighlightedImageURL(const std::string& url);
  const std::string& normalImageURL() const { return m_normal_url; }
  const std::string& highlightedImageURL() const { return m_highlighted_url; }
  void cancelImageLoad() override;

  // `image` (none: nothing) drawn into (52, 10, 60, 60) of a transparent
  // canvas of `size`, whose sides are rounded to single precision first.
  static std::shared_ptr<const platform::ui::Image> getNewImageWithOldImage(const platform::ui::Image* image,
                                                                          platform::ui::Size size);
  static std::shared_ptr<const platform::ui::Image> createImageWithColor(const platform::ui::Color& color,
                                                                       const platform::ui::Rect& rect);

  void imageDownloaderDidLoad(const std::string& url, const std::shared_ptr<const platform::ui::Image>& image) override;
  void imageDownloaderDidFail(const std::string& url, const std::string& error) override;

private:
  void makeTitleLabel(const platform::ui::Rect& frame, const platform::ui::Font& font, const platform::ui::Color& normal,
                      const platform::ui::Color& highlighted);
  void showURL(std::string& stored, const std::string& url, platform::ui::ControlState state);

  std::shared_ptr<platform::ui::Label> m_title_label;
  platform::ui::Color m_title_color;
  platform::ui::Color m_title_highlighted_color;
  bool m_title_highlighted = false;
  std::string m_normal_url;
  std::string m_highlighted_url;
};

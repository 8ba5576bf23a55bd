#pragma once
// The search box of the search screen: a 357 by 29 field over the address
// background with the search icon at its left; text starts 37 points in,
// past the icon. Every edit of the text reaches the delegate's
// searchFieldTextChanged; the return (search) key and the clear button reach
// the delegate's textFieldShouldReturn / textFieldShouldClear. The return
// key does nothing while the field is empty. Main thread; make with create().

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

class VmpSearchBarDelegate {
public:
  virtual ~VmpSearchBarDelegate() = default;
  virtual void searchFieldTextChanged(const std::string& /*text*/) {}
  virtual bool textFieldShouldReturn(platform::ui::TextField& field) = 0;
  virtual bool textFieldShouldClear(platform::ui::TextField&) { return true; }
};

// The field itself: its text and editing areas start 37 points right of
// its left edge.
class VMpSearchText : public platform::ui::TextField {
public:
  static constexpr double kTextInset = 37;
  using TextField::TextField;
  std::string class_name() const override { return "VMpSearchText"; }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
};

class VmpSearchBar : public platform::ui::View {
public:
  static constexpr const char* kPlaceholder = "输入片名、主演或导演";
  static constexpr double kWidth = 357;
  static constexpr double kHeight = 29;

  static std::shared_ptr<VmpSearchBar> create(const std::shared_ptr<VmpSearchBarDelegate>& delegate);
  std::string class_name() const override { return "VmpSearchBar"; }

  // Sets the text without an edit event.
  void setSearchFieldText(const std::string& text);
  bool becomeFirstResponder();
  void resignFirstResponder();
  void setPlaceholder(const std::string& text);
  const std::optional<std::string>& placeholder() const { return m_placeholder; }
  const std::shared_ptr<VMpSearchText>& searchField() const { return m_field; }
  // The clear button's action: empties the field when the delegate allows.
  void clearText();
  // The clear button: shown while the field is edited and holds text.
  void updateClearButton();

private:
  explicit VmpSearchBar(const platform::ui::Rect& frame) : View(frame) {}
  void build();
  void searchFieldEditingChanged();

  std::weak_ptr<VmpSearchBarDelegate> m_delegate;
  std::shared_ptr<VMpSearchText> m_field;
  std::shared_ptr<platform::ui::Button> m_clear;
  std::optional<std::string> m_placeholder;
};

#pragma once
// A table row with one centred orange status text over a hairline picture,
// used as the "more" row under lists of the media page. Texts shorter than
// two characters hide the row's content. Main thread.

#include "platform/ui/TableViewCell.h"

#include <memory>
#include <string>

namespace platform::ui {
class Label;
}

class VMCellLoading : public platform::ui::TableViewCell {
public:
  static std::shared_ptr<VMCellLoading> create(std::string reuseIdentifier);
  explicit VMCellLoading(std::string reuseIdentifier);
  std::string class_name() const override { return "VMCellLoading"; }
  void setlabeltext(const std::string& text);
  const std::shared_ptr<platform::ui::Label>& label() const { return m_label; }

private:
  std::shared_ptr<platform::ui::Label> m_label;
};

#pragma once
// A text field for a password: it shows and dumps one dot per character
// and keeps the typed text to itself (secret()), so neither a picture of
// the screen nor a dump of the view tree holds the password. Main thread.

#include "platform/ui/TextField.h"

#include <string>

class VMSecureTextField : public platform::ui::TextField {
public:
  explicit VMSecureTextField(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMSecureTextField"; }
  const std::string& secret() const { return m_secret; }
  void setSecret(std::string secret);

private:
  // Folds the field's edit (dots plus typed text, or one dot fewer) into
  // the secret and shows dots again.
  void absorbEdit();

  std::string m_secret;
};

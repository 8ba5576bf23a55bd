#pragma once
// Gives a button an image and a title for a state: the image's room starts
// (width - image width) / 2 + 20 points left of the button and the title's
// `width` points in from its left (the button centres the two as a pair in
// each room); the title in "HelveticaNeue" 21 on a clear background. Main
// thread.
#include "platform/ui/Button.h"

#include <memory>
#include <string>

void VmpSetImageWithTitle(platform::ui::Button& button,
                          std::shared_ptr<const platform::ui::Image> image,
                          const std::string& title, platform::ui::ControlState state, double width);

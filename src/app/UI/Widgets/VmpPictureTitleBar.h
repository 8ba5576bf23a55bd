#pragma once
// The title bar drawn on the picture "titleBackGround.png" (stretched
// between 12-point caps): a clear bar of `frame` with the picture filling
// it and the title centred in its lower 47 points, "HelveticaNeue" 20 in
// `titleColor`, with a white shadow one point down. The title label is
// named "centerTitle" and its shadow "centerTitleShadow". Main thread.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

std::shared_ptr<platform::ui::View> VmpPictureTitleBar(const platform::ui::Rect& frame,
                                                       const std::string& title,
                                                       const platform::ui::Color& titleColor);

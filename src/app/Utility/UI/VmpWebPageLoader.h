#pragma once
// The page loader of the application's web views (login pages, ad pages):
// GET over the application's HTTP road (the service's host names reach the
// same servers as the web API), off the main thread, at most 4 MiB, answered
// on the main thread.

#include "platform/ui/WebLoader.h"

#include <memory>

std::shared_ptr<platform::ui::WebLoader> VmpWebPageLoader();

#include "app/UI/Download/VmpDownloadScreens.h"

#include "app/UI/Download/VmpDownloadCollectionTableViewController.h"

// Makes a new collection screen on each call; the caller owns it.
std::shared_ptr<platform::ui::ViewController> VmpMakeDownloadCollectionPage() {
  return std::make_shared<VmpDownloadCollectionTableViewController>();
}

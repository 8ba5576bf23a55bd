#pragma once
// The navigation contract between a template page and its channel page: a
// template page never opens another screen itself, it asks its channel page.
// Every operation is optional: the default answers false ("not answered"),
// and a page whose delegate does not answer an operation does nothing. All
// arguments are texts as the catalogue gives them. Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VmpFilteListEntity;
class VmpFilteItemEntity;

class VMChannelDetailControllerProtocol {
public:
  virtual ~VMChannelDetailControllerProtocol() = default;
  virtual bool navigationToMediaPageWithType(const std::string& /*type*/, const std::string& /*mid*/,
                                             const std::string& /*name*/, const std::string& /*releaseDate*/,
                                             const std::string& /*vv*/) {
    return false;
  }
  virtual bool navigationToAlbumDetailWithType(const std::string& /*type*/, const std::string& /*albumName*/,
                                               const std::string& /*albumId*/) {
    return false;
  }
  virtual bool navigationToPageWithTemplate(const std::string& /*templ*/, const std::string& /*name*/,
                                            const std::string& /*id*/, const std::string& /*releaseDate*/,
                                            const std::string& /*vv*/, const std::string& /*webUrl*/) {
    return false;
  }
  virtual bool initialSortDataAndCreateSortSegmentedControl(
      const std::vector<std::shared_ptr<VmpFilteItemEntity>>& /*options*/, std::uint64_t /*defaultIndex*/) {
    return false;
  }
};

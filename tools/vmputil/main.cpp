// vmputil: the application's utilities from the shell.
//
//   vmputil [--home DIR] udid              the device identifier (made once, kept)
//   vmputil [--home DIR] device            device string, resolution, MAC, IPv4
//   vmputil md5 TEXT                       MD5 text of TEXT
//   vmputil md5-file PATH                  MD5 text of a file (as md5sum)
//   vmputil [--home DIR] cache-name URL    HTTP-cache file of a request URL
//   vmputil zip-file PATH                  PATH.zip holding the file
//   vmputil zip FOLDER ARCHIVE             ARCHIVE holding the folder's files
//   vmputil query URL KEY=VALUE...         the URL with the query joined
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMMD5Generator.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_Network.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpZipArchive.h"
#include "platform/AppHome.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vmputil [--home DIR] udid | device | md5 TEXT | md5-file PATH | cache-name URL |\n"
               "               zip-file PATH | zip FOLDER ARCHIVE | query URL KEY=VALUE...\n");
  return 2;
}

int print(const std::optional<std::string>& text, const char* failure) {
  if (!text) {
    std::fprintf(stderr, "vmputil: %s\n", failure);
    return 1;
  }
  std::printf("%s\n", text->c_str());
  return 0;
}

int run(std::vector<std::string> args) {
  if (args.size() >= 2 && args[0] == "--home") {
    platform::foundation::AppHome::set_root(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string& command = args[0];
  if (command == "udid" && args.size() == 1) return print(VMUtility_UDID::udid(), "no identifier");
  if (command == "device" && args.size() == 1) {
    std::printf("dev=%s\nresolution=%s\nmac=%s\nip=%s\n", IdentifierAddition::dev().c_str(),
                IdentifierAddition::screenResolution().c_str(), IdentifierAddition::macaddress().value_or("").c_str(),
                VMUtility_Network::getLocalIPAddress().c_str());
    return 0;
  }
  if (command == "md5" && args.size() == 2) return print(VMMD5Generator().caculateMD5String(args[1]), "empty text");
  if (command == "md5-file" && args.size() == 2) {
    return print(VMMD5Generator().caculateMD5OfFile(args[1]), "cannot read the file");
  }
  if (command == "cache-name" && args.size() == 2) {
    return print(VMLocalFilePathManager::sharedInstance()->cachePathWithReqUrl(args[1]), "no name");
  }
  if (command == "zip-file" && args.size() == 2) {
    return print(VMUtility_File::compressFileToZip(args[1]), "cannot zip the file");
  }
  if (command == "zip" && args.size() == 3) {
    auto archive = VmpZipArchive::create(args[2]);
    if (!archive || !archive->addDirectory(args[1]) || !archive->close()) {
      std::fprintf(stderr, "vmputil: cannot zip %s into %s\n", args[1].c_str(), args[2].c_str());
      return 1;
    }
    return print(args[2], "");
  }
  if (command == "query" && args.size() >= 2) {
    pf::Dictionary params;
    for (size_t i = 2; i < args.size(); ++i) {
      const size_t eq = args[i].find('=');
      if (eq == std::string::npos) return usage();
      params[args[i].substr(0, eq)] = args[i].substr(eq + 1);
    }
    return print(VMUtility_UrlString::urlWithJointUrl(args[1], params), "");
  }
  return usage();
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vmputil: %s\n", e.what());
    return 1;
  }
}

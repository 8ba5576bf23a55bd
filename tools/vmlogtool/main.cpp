// vmlogtool — the application's logs and local database from the shell.
//
//   vmlogtool crash <home> segv|abort|exception|terminated [needsys]
//       installs the crash handlers under the application home <home>, with
//       the platform's crash reporter as the application does at launch, and
//       dies the way named ("terminated": a normal termination has begun,
//       then SIGSEGV). With "needsys" the signal handlers are left to the
//       system and the crash reporter. The process ends by the signal, as a
//       crash does.
//   vmlogtool pending <home>
//       saves a crash a previous run left (the application's crash text or
//       the crash reporter's pending report) and lists the zips waiting for
//       upload.
//   vmlogtool db <file> [migrate]
//       opens (creating) a database with the seven tables; "migrate" brings
//       an older layout to the current one (version kept in <file>.defaults).

#include "app/CommonService/Database/VMDBUpdateManager.h"
#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/VMCrashHandler.h"
#include "app/CommonService/VMCrashManager.h"
#include "app/CommonService/VmpPlatformCrashReporter.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/CommonService/VmpReportInterfaceProvider.h"
#include "app/Utility/VMUtility_File.h"
#include "platform/AppHome.h"
#include "platform/UserDefaults.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr, "usage: vmlogtool crash <home> segv|abort|exception|terminated [needsys]\n"
                       "       vmlogtool pending <home>\n"
                       "       vmlogtool db <file> [migrate]\n");
  return 2;
}

void useHome(const std::string& home) {
  platform::foundation::AppHome::set_root(home + "/app");
  platform::foundation::AppHome::set_shared_root(home + "/shared");
  VmpReportInterface::sharedInstance()->setReportProvider(std::make_shared<VmpReportInterfaceProvider>());
}

int crash(const std::string& home, const std::string& how, bool needSys) {
  useHome(home);
  if (needSys) {
    VMUtility_File::createDirectory(VMUtility_File::iOSDocumentDirectory());
    std::FILE* f = std::fopen((VMUtility_File::iOSDocumentDirectory() + "/" + VMCrashHandler::kNeedSysCrashName).c_str(), "w");
    if (f) std::fclose(f);
  }
  VMCrashManager::sharedInstance()->setCrashReporterComponent(
      std::make_shared<VmpPlatformCrashReporter>());
  VMCrashManager::sharedInstance()->initlizeCrashHandler();
  if (how == "segv") {
    std::raise(SIGSEGV);
  } else if (how == "abort") {
    std::abort();
  } else if (how == "exception") {
    throw std::runtime_error("the list of episodes was empty");
  } else if (how == "terminated") {
    VMCrashManager::sharedInstance()->appTerminated();
    std::raise(SIGSEGV);
  } else {
    return usage();
  }
  return 0;
}

int pending(const std::string& home) {
  useHome(home);
  auto component = std::make_shared<VmpPlatformCrashReporter>();
  if (component->hasPendingCrashReport()) {
    VMCrashManager::sharedInstance()->setCrashReporterComponent(component);
    VMCrashManager::sharedInstance()->handleCrashReport();
  }
  VMCrashHandler::collectPreviousCrash();
  for (const auto& path : VMCrashManager::sharedInstance()->logReporter().crashLogPaths()) std::printf("%s\n", path.c_str());
  return 0;
}

int db(const std::string& file, bool migrate) {
  auto manager = VmpDBManager::createWithPath(file);
  manager->waitUntilIdle();
  if (manager->isEmptyStore()) return 1;
  if (migrate) {
    platform::foundation::UserDefaults defaults(file + ".defaults");
    VMDBUpdateManager::updateDataBase(manager, defaults);
    manager->waitUntilIdle();
  }
  for (const auto& row : manager->executeQuery("select name from sqlite_master where type='table' order by name"))
    std::printf("%s\n", row.stringForColumn("name").c_str());
  return 0;
}

} // namespace

// `crash ... exception` lets its exception leave main on purpose: the crash
// tests need the process to end through the terminate handler.
int main(int argc, char** argv) { // NOLINT(bugprone-exception-escape)
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "crash" && argc >= 4) return crash(argv[2], argv[3], argc >= 5 && std::strcmp(argv[4], "needsys") == 0);
  if (command == "pending") return pending(argv[2]);
  if (command == "db") return db(argv[2], argc >= 4 && std::strcmp(argv[3], "migrate") == 0);
  return usage();
}

/*
 * Starts the advertising module and passes the application's lifecycle events to the shared
 * facade, which does the work.
 */
#include "app/CommonService/Advt/VmpAdvtModule.h"

#include "app/CommonService/Advt/VMAdvtInterface.h"
#include "app/CommonService/Advt/VMAdvtInterfaceProvider.h"
#include "app/CommonService/Advt/VMNetworkServiceAdvt.h"

void setUpAdvtModule() {
  VMNetworkServiceAdvt::registerClasses();
  const auto facade = VMAdvtInterface::sharedInstance();
  // The provider is installed before loadAdvtModule() so that the module can already ask it for
  // answers while starting.
  facade->setInterfaceDelegate(std::make_shared<VMAdvtInterfaceProvider>());
  facade->loadAdvtModule();
}

void advtAppDidEnterBackground() { VMAdvtInterface::sharedInstance()->appEnterBackground(); }
void advtAppWillEnterForeground() { VMAdvtInterface::sharedInstance()->appEnterForeground(); }
void advtAppWillTerminate() { VMAdvtInterface::sharedInstance()->appWillTerminate(); }

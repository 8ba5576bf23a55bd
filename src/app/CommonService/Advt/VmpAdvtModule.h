#pragma once
// The advertising module's entry for the application delegate: start at
// launch (registers the application's provider, then starts the module:
// analytics, monitoring SDK, configuration file, material cache) and the
// three lifecycle moves, forwarded to the monitoring SDK. Main thread.

void setUpAdvtModule();
void advtAppDidEnterBackground();
void advtAppWillEnterForeground();
void advtAppWillTerminate();

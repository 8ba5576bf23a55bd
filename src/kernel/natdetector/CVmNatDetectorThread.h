#pragma once
// The NAT detector: runs the detection exchanges on a thread of its own.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include "kernel/natdetector/CVmNatInterface.h"

class CVmNatDetectorThread : public CVmNatInterface {
public:
  // Creates the detector's task manager and context and starts the thread.
  void start();
  // Stops and joins the thread and deletes the task manager.
  void stop();
};

#include "kernel/natdetector/CVmNatDetectorThread.h"

void CVmNatDetectorThread::start() {}

void CVmNatDetectorThread::stop() {}

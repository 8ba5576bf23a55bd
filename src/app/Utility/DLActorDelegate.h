#pragma once
// What a batch downloader (DLActor) tells its delegate, each with one event.
// Every method has an empty default. Events are delivered asynchronously on
// the actor's delegate thread (a queue), and only while the delegate still
// exists.

#include <cstdint>
#include <memory>
#include <optional>

class DLActor;
class DLActorData;

// The event record ("dlactor_obj", "dlactor_dldata", "dlactor_speed").
struct DLActorEvent {
  std::shared_ptr<DLActor> actor;          // always set
  std::shared_ptr<DLActorData> data;       // one-item events
  std::optional<uint64_t> speed;           // speed events: bytes per second
};

class DLActorDelegate {
public:
  virtual ~DLActorDelegate() = default;
  virtual void downloadStarted(const DLActorEvent&) {}
  virtual void downloadFinished(const DLActorEvent&) {}
  virtual void downloadFailed(const DLActorEvent&) {}
  virtual void downloadCancelled(const DLActorEvent&) {}
  virtual void downloadOneDataFinished(const DLActorEvent&) {}
  virtual void downloadOneDataFailed(const DLActorEvent&) {}
  virtual void downloadSpeedChanged(const DLActorEvent&) {}
};

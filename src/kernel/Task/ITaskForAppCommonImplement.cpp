/*
 * Supplies fallbacks for task kinds that keep no control data or head bitfield, and turns the
 * global client type into a short text, empty for an unlisted type.
 */
#include "kernel/Task/ITaskForAppCommonImplement.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/fcb/IVpPersist.h"

CVpBitField* ITaskForAppCommonImplement::shared_empty_bitfield() {
  static CVpBitField empty; // never changed: callers must not write to it
  return &empty;
}

// The by-value parameter destroys the store when the call ends, which needs IVpPersist complete
// here.
void ITaskForAppCommonImplement::set_control_data(std::unique_ptr<IVpPersist>) {}

std::string get_client_type_name() {
  switch (global_info().client_type()) {
  case 136: return "pc";
  case 197: return "iphone";
  case 198: return "ipad";
  case 199: return "aphone";
  case 200: return "apad";
  case 201: return "wphone";
  case 202: return "wpad";
  case 203: return "tv";
  default: return {};
  }
}

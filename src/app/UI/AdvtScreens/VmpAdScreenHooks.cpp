/*
 * Holds the process-wide hook table, created with empty hooks on first use.
 */
#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"

VmpAdScreenHooks& VmpAdScreenHooks::shared() {
  static VmpAdScreenHooks hooks;
  return hooks;
}

/*
 * Creates the one shared object on first use and never deletes it.
 */
#include "app/UI/Widgets/VMPageNavigation.h"

VMPageNavigation& VMPageNavigation::shared() {
  static VMPageNavigation* instance = new VMPageNavigation();
  return *instance;
}

/*
 * Resets the model in place: clear() runs first, then the fields listed here are set directly.
 */
#include "app/UI/Media/testing/VmpMediaPageTestAccess.h"

#include "app/UI/Media/VmpMediaPageSharedData.h"

void VmpMediaPageTestAccess::reset(VmpMediaPageSharedData& model) {
  model.clear();
  model.m_mediaId.reset();
  model.m_playTemplate = VmpMediaPageSharedData::kMedia;
  model.m_needResumePlay = false;
  model.m_player = {};
  model.m_favourites = {};
}

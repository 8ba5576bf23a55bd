#pragma once
// The families of the application's pictures, each drawn in one file. The
// catalogue (VmpPictureCatalogue) joins them; screens never call these.

#include "app/UI/Pictures/VmpPictureTable.h"

// Launch picture, first-run guide, tab bar, home page, prompts, alerts and
// empty states.
VmpPictureMap VmpHomePictureFamily();
// Channel, search, music, scan, download and pop-up history screens.
VmpPictureMap VmpScreenPictureFamily();
// The media page: episode buttons, bars, score panel and comments.
VmpPictureMap VmpMediaPagePictureFamily();
// User centre, settings, about and favourites.
VmpPictureMap VmpUserCenterPictureFamily();
// The size-named tile placeholders and the live and music pages' pictures.
VmpPictureMap VmpTilePictureFamily();
// The player's controls, indicators and guides ("pui_...").
VmpPictureMap VmpPlayerPictureFamily();
// The ads in the player: sound, details, pause-ad and in-player page close.
VmpPictureMap VmpAdPictureFamily();
// The player's episode and download panels.
VmpPictureMap VmpEpisodePanelPictureFamily();

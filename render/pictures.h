// The constant pictures that the frame composition and the start-up code show: the title
// pictures, the footer banner drawn under every frame, and the application's icon.
#pragma once

#include "platform/rim.h"

// 132 x 65, shown on the small display while no game is playing.
extern const Bitmap& TitlePictureSmall;
// 160 x 160, shown on the large display while no game is playing.
extern const Bitmap& TitlePictureLarge;
// 93 x 11 each: drawn with the mask (code 2), then the image (code 14).
extern const Bitmap& FooterBannerImage;
extern const Bitmap& FooterBannerMask;
// 16 x 16, the hero, for the home screen's ribbon.
extern const Bitmap& AppIcon;

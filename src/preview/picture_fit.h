#pragma once
// The user's own picture made into a home-screen picture: decoded within the
// photo caps, scaled to the size the home screen draws it at and encoded in
// the format of the picture it replaces. QtGui only.

#include <QSize>
#include <string>
#include <string_view>

#include "features/home_pictures.h"
#include "features/home_screen_settings.h"
#include "platform/result.h"

enum class PictureFit {
  kCover,    // fills the size, the overhang cropped evenly
  kContain,  // the whole picture, bars where it does not fill
  kStretch,  // the whole picture, drawn to the size whatever its proportions
};

// What a picture file declares, read from its header only.
struct PictureFacts {
  std::string format;  // "png", "jpeg", "bmp"...; "" when no picture
  QSize size;
};

// The facts of the picture in bytes; a null size and no format when the bytes
// are no picture that can be decoded.
PictureFacts ReadPictureFacts(std::string_view bytes);

// bytes (a PNG or JPEG) scaled to target as fit says, encoded as format
// ("png", "jpeg" or "bmp"). Bars of contain are transparent in a PNG and black
// otherwise. Refuses what is no PNG or JPEG, a picture over the photo caps or
// reported damaged by its decoder, and a format that cannot be written. shown
// names the source in messages.
[[nodiscard]] Result FitPicture(std::string_view bytes, const std::wstring& shown, QSize target,
                                PictureFit fit, const std::string& format, std::string* out);

// What picture's device file declares: no facts for a file that is not
// there; a failure, with the system's reason, for one that is there but
// cannot be read, so that it is never taken for a missing one.
[[nodiscard]] ResultOr<PictureFacts> ReadDevicePictureFacts(const HomePicture& picture);

// The size at which the home screen draws a picture, at scale 1; invalid for
// a part the preview does not draw.
QSize DrawnPictureSize(const HomeScreenSettings& settings, const HomePicture& picture);

// The size and format a replacement of picture gets: the size the home screen
// draws it at (the device file's own size for a part the drawing does not
// place), in the device file's format, or the one its name gives when there
// is no picture there. Fails when the device file cannot be read, or when
// neither says.
[[nodiscard]] Result ReplacementShape(const HomePicture& picture, const HomeScreenSettings& settings,
                                      QSize* size, std::string* format);

// The whole step for both front ends: the file at host path from made into a
// replacement of picture, in memory.
[[nodiscard]] Result MakeReplacementPicture(const HomePicture& picture, const HomeScreenSettings& settings,
                                            const std::string& fromHostPath, PictureFit fit,
                                            std::string* out);

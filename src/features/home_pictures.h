#pragma once
// The pictures that the home-screen settings name, and the replacement of one
// of them by the user's own: the new file lands the way a theme's files do
// (staged beside the old one, renamed into place under the replacement
// manifest, the old file kept in an undo snapshot, inside the edit
// transaction), and only ever over a home-screen file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "features/picture_limits.h"
#include "platform/result.h"

// Which part of the home screen draws a picture.
enum class PicturePart {
  kBackground,        // the home area behind the items
  kTabStrip,          // the strip of tabs
  kHomeItem,          // one item of the home tab (HomePicture::item)
  kLauncherBackdrop,  // behind the launcher's grid
  kOther,             // a picture the settings name for another widget
};

struct HomePicture {
  std::wstring reference;   // as the settings write it
  std::wstring devicePath;  // the file it resolves to, simplified
  PicturePart part = PicturePart::kOther;
  int item = -1;          // for kHomeItem: the item's flag index
  std::wstring partName;  // "home background", "tab strip", "Analog Clock", "PhotoWidget IDPHOTOWG_FRAME"...
  bool exists = false;    // a plain file is there
};

// Every picture reference of the live settings file, in document order, each
// device file once. Fails when the settings file cannot be read.
[[nodiscard]] Result ListHomePictures(std::vector<HomePicture>* pictures);

// The picture that reference names: the reference as written or the device
// path it resolves to (ignoring case). Refused when it is no picture of the
// home-screen settings, or when its file is no home-screen file or cannot be
// written as a plain file inside the device.
[[nodiscard]] Result FindHomePicture(std::wstring_view reference, HomePicture* picture);

// Puts bytes in place of the picture's device file as one staged
// replacement, after keeping the file as it is (or its absence) in an undo
// snapshot, inside the edit transaction, which it commits unless the caller
// commits it (the window's ok). Nothing changes when it fails before the
// rename.
[[nodiscard]] Result ReplaceHomePicture(const HomePicture& picture, std::string_view bytes,
                                        bool commitEditing = true);

/*
 * Lists the pictures the live home-screen settings name, and replaces one of them.
 * ListHomePictures names each distinct device file by the part that draws it. FindHomePicture
 * picks one entry from that list and checks that it may be written. ReplaceHomePicture resolves
 * the picture again and stages the new bytes in an edit session.
 */
#include "features/home_pictures.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "app/edit_session.h"
#include "app/edit_transaction.h"
#include "app/file_locations.h"
#include "editors/widget_visibility.h"
#include "features/home_screen_settings.h"
#include "platform/device_image.h"
#include "platform/device_path.h"
#include "platform/replacement_set.h"
#include "platform/text.h"
#include "settings/settings_document.h"
#include "themes/theme_file_set.h"
#include "themes/theme_plan.h"

namespace fs = std::filesystem;

namespace {

// An empty drawn path never matches; the drawn path is simplified first so a differently written
// form still equals the listed path.
bool SamePicture(const std::wstring& drawn, const std::wstring& devicePath) {
  return !drawn.empty() && SameDevicePath(SimplifyDevicePath(drawn), devicePath);
}

// The part is the one the preview draws the file in; a launcher picture
// named as its background is the launcher's backdrop.
void NamePart(const HomeScreenSettings& drawn, const ThemeReferenceSite& site, HomePicture* picture) {
  // Checks run in fixed order and the first match wins: a file drawn as both background and item
  // is named the background.
  if (SamePicture(drawn.background, picture->devicePath)) {
    picture->part = PicturePart::kBackground;
    picture->partName = L"home background";
    return;
  }
  if (SamePicture(drawn.tabBar, picture->devicePath)) {
    picture->part = PicturePart::kTabStrip;
    picture->partName = L"tab strip";
    return;
  }
  for (int item = 0; item < kHomeItemCount; ++item) {
    if (SamePicture(drawn.itemPictures[static_cast<std::size_t>(item)], picture->devicePath)) {
      picture->part = PicturePart::kHomeItem;
      picture->item = item;
      picture->partName = std::wstring(kHomeItems[static_cast<std::size_t>(item)].caption).substr(7);
      return;
    }
  }
  // Reached only when no drawn part uses the file: a LauncherWidget property whose name holds
  // BACKGROUND or _BG.
  if (Contains(site.widget, L"LauncherWidget") &&
      (Contains(site.property, L"BACKGROUND") || Contains(site.property, L"_BG"))) {
    picture->part = PicturePart::kLauncherBackdrop;
    picture->partName = L"launcher backdrop";
    return;
  }
  picture->part = PicturePart::kOther;
  // A site with no widget comes from an image list; otherwise the name joins widget and property,
  // as in "PhotoWidget IDPHOTOWG_FRAME".
  picture->partName = site.widget.empty() ? L"image list" : site.widget + L" " + site.property;
}

bool IsPlainFile(const fs::path& host) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link, even to a regular file, counts as no plain
  // file.
  return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result ListHomePictures(std::vector<HomePicture>* pictures) {
  pictures->clear();
  const std::wstring live = GetPathToCorvaneHomeSettingsXmlFileActual();
  std::unique_ptr<SettingsDocument> document;
  if (Result loaded = SettingsDocument::Load(live, &document); !loaded) return loaded;
  HomeScreenSettings drawn;
  ReadHomeScreenDocument(document->Doc(), &drawn);
  std::vector<ThemeReferenceSite> sites;
  ListThemeReferences(document->Doc(), &sites);
  for (const ThemeReferenceSite& site : sites) {
    bool listed = false;
    for (const HomePicture& known : *pictures)
      listed = listed || SameDevicePath(known.devicePath, site.fullPath);
    if (listed) continue;
    HomePicture picture;
    picture.reference = site.written;
    picture.devicePath = site.fullPath;
    NamePart(drawn, site, &picture);
    const auto host = ToHostPath(picture.devicePath);
    // A path that maps to no host path inside the device is listed as missing.
    picture.exists = host && IsPlainFile(*host);
    pictures->push_back(std::move(picture));
  }
  return Result::Ok();
}

Result FindHomePicture(std::wstring_view reference, HomePicture* picture) {
  std::vector<HomePicture> pictures;
  if (Result listed = ListHomePictures(&pictures); !listed) return listed;
  const std::wstring asked(reference);
  const HomePicture* found = nullptr;
  for (const HomePicture& candidate : pictures) {
    // A match on the reference as written wins over any match on a resolved path, even one earlier
    // in the list.
    if (candidate.reference == asked) {
      found = &candidate;
      break;
    }
  }
  for (const HomePicture& candidate : pictures) {
    // The asked text is simplified as a device path; the !found guard keeps the first such match.
    if (!found && SameDevicePath(candidate.devicePath, SimplifyDevicePath(asked))) found = &candidate;
  }
  if (!found)
    return Result::Failed(asked + L" is no picture of the home-screen settings (`pictures list` shows them)");
  // A reference may name any path; only a home-screen file is ever written.
  if (!IsHomeScreenTarget(found->devicePath))
    return Result::Failed(asked + L" resolves to " + found->devicePath +
                          L", which is no home-screen file, so it is not replaced");
  const auto host = ToHostPath(found->devicePath);
  if (!host) return Result::Failed(L"cannot write " + found->devicePath + L": it lies outside the device");
  struct stat st {};
  // A missing file passes, so the replacement may create it; anything there that is not a regular
  // file, a link included, is refused.
  if (::lstat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Result::Failed(L"cannot replace " + found->devicePath + L": it is not a plain file");
  if (FolderReachedThroughLink(*host))
    return Result::Failed(L"cannot replace " + found->devicePath + L": " + kLinkedFolderReason);
  std::error_code ec;
  if (!fs::is_directory(host->parent_path(), ec))
    return Result::Failed(L"cannot replace " + found->devicePath + L": its folder is missing");
  *picture = *found;
  return Result::Ok();
}

Result ReplaceHomePicture(const HomePicture& picture, std::string_view bytes, bool commitEditing) {
  // Asked again under the lock this run holds: the settings may name other
  // files by now.
  HomePicture checked;
  // Looking up by the resolved device path repeats every check of FindHomePicture against the
  // settings as they are now.
  if (Result found = FindHomePicture(picture.devicePath, &checked); !found) return found;
  const auto host = ToHostPath(checked.devicePath);
  if (!host) return Result::Failed(L"cannot write " + checked.devicePath);

  // Without commitEditing the working copy stays open for the window's OK.
  EditSession session(L"picture " + checked.devicePath,
                      commitEditing ? EditSession::Settings::kCommit : EditSession::Settings::kLeave);
  if (Result opened = session.Open(); !opened) return opened;
  if (Result prepared = session.PrepareFiles({host->parent_path()}); !prepared) return prepared;
  // The current file's mode goes to Stage with the new bytes.
  const FileBefore before = LookAtHostFile(*host);
  if (Result staged = session.Files().Stage(*host, bytes, std::nullopt, before.mode); !staged) return staged;
  return session.Commit();
}

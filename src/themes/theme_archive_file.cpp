/*
 * Decides whether a device path names a plain file the archive reader may open, and whether such
 * an archive has any entry named like the home-screen settings file. A wait cursor is shown while
 * the second check scans the entry names.
 */
#include "themes/theme_archive_file.h"

#include <sys/stat.h>

#include "platform/device_image.h"
#include "platform/services.h"
#include "platform/text.h"
#include "themes/zip_archive.h"

const wchar_t* const kPreviewTooLarge =
    L"the preview picture is larger than 4 MB, so the theme list shows none";

bool IsRegularArchiveFile(std::wstring_view devicePath) {
  const auto host = ToHostPath(devicePath);
  struct stat st {};
  return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ArchiveHoldsHomeSettings(std::wstring_view archivePath) {
  WaitCursor wait;
  if (!IsRegularArchiveFile(archivePath)) return false;
  ZipReader archive;
  if (!archive.Open(archivePath)) return false;
  const std::size_t count = archive.EntryCount();
  for (std::size_t i = 0; i < count; ++i) {
    // The whole name, folders included.
    const std::wstring name = archive.EntryName(i);
    // The match is on substrings and is case-sensitive for the hh_ forms, so a folder named hh_x
    // makes every entry inside it count.
    if (Contains(name, L"CorvaneHomeSettings.xml") || Contains(name, L"HH_") || Contains(name, L"hh_"))
      return true;
  }
  return false;
}

#include "themes/theme_import.h"

#include "app/file_locations.h"
#include "platform/services.h"
#include "themes/theme_apply.h"
#include "themes/theme_list.h"
#include "themes/zip_archive.h"

const wchar_t* const kImportWithoutSettingsMessage =
    L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected archive.\nAborting import.";

bool ImportThemeArchive(std::wstring_view archivePath) {
  if (!PathExists(archivePath)) return false;
  // Say why an archive cannot be read rather than that it lacks the settings.
  if (const Result readable = ZipReader().Open(archivePath); !readable) {
    GetServices().ShowMessage(readable.message());
    return false;
  }
  if (!ArchiveHoldsHomeSettings(archivePath)) {
    GetServices().ShowMessage(kImportWithoutSettingsMessage);
    return false;
  }
  RegisterThemeArchive(archivePath);
  return true;
}

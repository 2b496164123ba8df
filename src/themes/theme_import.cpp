#include "themes/theme_import.h"

#include <cerrno>

#include "app/file_locations.h"
#include "platform/services.h"
#include "themes/theme_archive_file.h"
#include "themes/theme_list.h"

const wchar_t* const kImportWithoutSettingsMessage =
    L"Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected archive.\nAborting import.";

Result ImportThemeArchive(std::wstring_view archivePath) {
  if (!PathExists(archivePath)) return Result::FromErrno(L"read", archivePath, ENOENT);
  if (!ArchiveHoldsHomeSettings(archivePath)) return Result::Failed(kImportWithoutSettingsMessage);
  return RegisterThemeArchive(archivePath);
}

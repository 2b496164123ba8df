#pragma once
// What an apply will do with an open archive, worked out before anything
// changes, and the rules it is worked out by: the caps, where an entry goes
// and which files a theme may write. Shared by the apply and the check.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "themes/zip_archive.h"

struct ThemeSkip {
  enum class Kind {
    kNotUsed,      // no rule places it (a read-me): harmless
    kPreview,      // the theme's preview, for the theme list
    kHostileName,  // its name is no plain file name
    kOutside,      // it would land outside the home-screen files
    kTooLarge,     // larger than its use allows
    kLink,         // a symbolic link: its data is a target path, no file
  };
  std::wstring what;  // an entry name or a reference
  std::wstring why;
  Kind kind = Kind::kNotUsed;
  // What a sound theme never holds. Archivers store links when asked to
  // ("zip -y"); leaving one out is news for the apply, not a fault.
  bool IsProblem() const { return kind != Kind::kNotUsed && kind != Kind::kPreview && kind != Kind::kLink; }
  // What the apply names to the user when it leaves it out.
  bool Named() const { return kind == Kind::kOutside || kind == Kind::kLink; }
};

struct ThemePlacement {
  std::wstring devicePath;
  std::string host;
  mode_t before = 0;  // the target's lstat st_mode while planning, 0 when absent
};

struct ThemeApplyPlan {
  std::vector<std::wstring> leaves;  // per entry
  std::optional<std::size_t> settingsIndex;
  std::optional<std::string> themeSettings;  // read, parsed once
  std::vector<std::wstring> newReferences;
  std::vector<std::wstring> installedFiles;
  std::vector<std::optional<ThemePlacement>> placements;  // per entry
  std::vector<ThemeSkip> skipped;
  std::filesystem::path live;
  std::filesystem::path activeCopy;
  std::filesystem::path manifest;
  std::vector<std::filesystem::path> folders;  // every folder written, once
};

// Fails, with nothing changed, when the archive holds no settings-like entry
// or its settings file does not read or parse. Reads only the settings entry.
[[nodiscard]] Result PlanThemeApply(ZipReader& archive, std::wstring_view shownPath, ThemeApplyPlan* plan);

// A theme file is a picture or a small settings or task file; the caps leave
// room for the largest of those many times over and keep a crafted archive
// from filling the phone's storage.
constexpr std::uint64_t kMaxThemeEntryBytes = std::uint64_t{32} << 20;
constexpr std::uint64_t kMaxThemeTotalBytes = std::uint64_t{256} << 20;

// The caps a theme archive is opened with.
ZipLimits ThemeZipLimits();

// Where an archive entry with this leaf goes: the active-theme copy for the
// settings file; the Windows folder for a .tsk file; the installed file, else
// the newly referenced file, of the same name; the Windows folder for an hh_
// name. "" when the entry is skipped, also when the target is no home-screen
// file.
std::wstring ThemeDestinationFor(const std::wstring& leaf, const std::vector<std::wstring>& installedFiles,
                                 const std::vector<std::wstring>& newReferences);

// A file a theme may write: one with a home-screen name, a .tsk file in the
// Windows folder, or the active-theme copy; never anything else of the
// program folder. Decided on the simplified path.
bool IsHomeScreenTarget(std::wstring_view devicePath);

// The refusal of an archive that holds no settings-like entry.
extern const wchar_t* const kApplyWithoutSettingsMessage;

// Files this many or more are looked at, read and written on two threads.
inline constexpr std::size_t kTwoThreadPlacements = 64;

#pragma once
// The home tab's operator display: a custom name, a custom image path and the
// network-name switch, kept in the home screen's registry key. Each call opens
// and closes its own key; failures are silent and reads fall back to empty/off.

#include <string>
#include <string_view>

#include "platform/result.h"
#include "settings/registry_key.h"

// The home screen's key for the operator display and the softkeys.
extern const wchar_t* const kHomeRegistryKey;

std::wstring ReadCustomerName();
std::wstring ReadCustomerIcon();
// True only for a number other than 0; a value of another type counts as off.
bool ReadHideNetworkName();

// The image is what the window's chooser offers: an existing PNG file (any
// case of the extension). Ok for an empty path, which means no image.
Result CheckOperatorImage(std::wstring_view imagePath);

// A stored text that a read cannot return (too long) shows as empty. Writing
// the empty text back keeps it (kKeep), unless the user emptied the field
// himself, with "Set Defaults" say (kReplace).
enum class UnshownText { kKeep, kReplace };

// A string of the home screen's key, written as unshown says.
RegStatus WriteHomeText(RegistryKey& key, std::wstring_view name, std::wstring_view text,
                        UnshownText unshown);

Result WriteCustomerName(std::wstring_view name, UnshownText unshown = UnshownText::kKeep);
Result WriteCustomerIcon(std::wstring_view imagePath, UnshownText unshown = UnshownText::kKeep);
Result WriteHideNetworkName(bool hide);  // stored as 1 or 0

#pragma once
// What --version says of the licence, the same for both programs.

inline constexpr const char* kLicenceLines =
    "Copyright 2026 The Tilewright developers.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

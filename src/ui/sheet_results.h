#pragma once
// How the property sheet ended; pages end it with these.

constexpr int kSheetResultOk = 1;
constexpr int kSheetResultCancel = 2;

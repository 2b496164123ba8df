#pragma once
// The order in which themes are shown, the same in the window's list and the
// gallery: alphabetical as the phone's list box sorts, in the user's
// language (an accented letter beside its base letter, case ignored); names
// equal to the collation keep a fixed order by their code points.

#include <QString>

bool ThemeNameLess(const QString& a, const QString& b);

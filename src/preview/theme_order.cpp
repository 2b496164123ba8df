#include "preview/theme_order.h"

#include <QCollator>
#include <QLocale>

namespace {

const QCollator& ThemeNameCollator() {
  static const QCollator collator = [] {
    // The C locale would order by code points, putting every accented
    // letter after Z.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator c(locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

}  // namespace

bool ThemeNameLess(const QString& a, const QString& b) {
  const int collated = ThemeNameCollator().compare(a, b);
  return collated != 0 ? collated < 0 : a < b;
}

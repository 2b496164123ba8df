/*
 * Both functions look only at the page's direct children and keep no state between calls.
 * AssignMnemonics first reserves the letters that existing '&' marks already use. It then gives
 * each unmarked button, or label with a buddy, a free letter. OrderTabStops sorts the focusable
 * children into rows by geometry and chains their tab order in that sequence.
 */
#include "ui/page_keyboard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

void AssignMnemonics(QWidget& page) {
  std::set<QChar> used;
  std::vector<std::pair<QWidget*, QString>> unmarked;
  for (QObject* child : page.children()) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(child))
      text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(child); label && label->buddy())
      text = label->text();
    else
      continue;
    if (text.isEmpty()) continue;
    // The letter after the first '&' is reserved in lower case, so 'S' and 's' collide; a trailing
    // '&' reserves nothing.
    if (const qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0) {
      if (at + 1 < text.size()) used.insert(text.at(at + 1).toLower());
      continue;
    }
    unmarked.emplace_back(static_cast<QWidget*>(child), text);
  }
  for (auto& [widget, text] : unmarked) {
    qsizetype chosen = -1;
    // Pass 0 accepts only a letter that starts a word, pass 1 any free letter. With 's' taken,
    // "Set size" finds nothing in pass 0 and becomes "S&et size" in pass 1.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
      for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
        if (text.at(i).isLetter() && (pass == 1 || wordStart) && !used.count(text.at(i).toLower())) {
          chosen = i;
          break;
        }
      }
    }
    // With no free letter the text stays unmarked.
    if (chosen < 0) continue;
    used.insert(text.at(chosen).toLower());
    text.insert(chosen, QLatin1Char('&'));
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
      label->setText(text);
  }
}

void OrderTabStops(QWidget& page) {
  std::vector<QWidget*> stops;
  for (QObject* child : page.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus)) stops.push_back(widget);
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](QWidget* a, QWidget* b) { return a->geometry().top() < b->geometry().top(); });
  // A control starting within the upper half of the row's first one shares
  // its row.
  for (std::size_t rowStart = 0; rowStart < stops.size();) {
    const QRect first = stops[rowStart]->geometry();
    std::size_t rowEnd = rowStart + 1;
    // A first control at top 10 with height 20 takes into its row each control whose top is below
    // 20; one at 20 starts the next row.
    while (rowEnd < stops.size() && stops[rowEnd]->geometry().top() < first.top() + first.height() / 2)
      ++rowEnd;
    std::stable_sort(stops.begin() + static_cast<std::ptrdiff_t>(rowStart),
                     stops.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                     [](QWidget* a, QWidget* b) { return a->geometry().left() < b->geometry().left(); });
    rowStart = rowEnd;
  }
  for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

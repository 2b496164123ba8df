/*
 * Builds a dark strip with one flat button for each item of a menu resource; a click passes that
 * item's command to the callback the page supplied. The first item becomes the left key, followed
 * by a stretch that pushes the rest right. Each later item overwrites right_, so RightKey returns
 * the last one.
 */
#include "ui/soft_key_bar.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/resources.h"

CSoftKeyBar::CSoftKeyBar(int menuId, std::function<void(int)> sendCommand) {
  setObjectName(QStringLiteral("softKeyBar"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(32, 32, 48));
  setPalette(pal);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  const auto items = FindMenu(menuId);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* key = new QPushButton(TrResource(items[i].text), this);
    // Not auto-default, so a key is not pressed by Enter in a dialog.
    key->setAutoDefault(false);
    key->setFlat(true);
    key->setStyleSheet(
        QStringLiteral("QPushButton { color: white; font-weight: bold; padding: 2px 10px;"
                       " border: 1px solid transparent; }"
                       "QPushButton:focus { border: 1px dotted white; }"));
    const int command = items[i].command;
    // The command is captured by value, so each key sends its own item's number.
    connect(key, &QPushButton::clicked, this, [sendCommand, command] { sendCommand(command); });
    if (i == 0) {
      left_ = key;
      layout->addWidget(key);
      layout->addStretch(1);
    } else {
      right_ = key;
      layout->addWidget(key);
    }
  }
}

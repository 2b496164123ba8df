#pragma once
// Small helpers shared by the page tests that look at the registry file and
// answer the modal file chooser.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "ui/file_chooser_page.h"

// True when text holds line as a whole line.
inline bool HasLine(const std::string& text, const std::string& line) {
  std::size_t at = 0;
  while ((at = text.find(line, at)) != std::string::npos) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const std::size_t end = at + line.size();
    if (starts && (end == text.size() || text[end] == '\r' || text[end] == '\n')) return true;
    ++at;
  }
  return false;
}

// The chooser that a "..." button opened, found while it runs modally.
inline CFileChooserPage* OpenChooser() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    if (auto* chooser = window->findChild<CFileChooserPage*>()) return chooser;
  }
  return nullptr;
}

// Ends whatever modal run is open, so a missing chooser fails instead of hanging.
inline void FailAndCloseModal() {
  ADD_FAILURE() << "no chooser is open";
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

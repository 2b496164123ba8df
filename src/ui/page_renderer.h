#pragma once
// Renders every page of the sheet to a PNG file, without showing a window.

#include <QString>

// Writes folder/NN-caption.png for each page; false with error set when a
// file cannot be written.
bool RenderSheetPages(const QString& folder, QString* error);

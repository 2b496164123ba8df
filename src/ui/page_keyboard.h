#pragma once
// The keyboard's way around a page of controls.

class QWidget;

// Alt plus a letter reaches every button and every labelled field. The
// letters are chosen from the texts as shown, so a translation gets its own
// without anyone keeping lists per language: the first letter of a word where
// it is free on the page, else any free letter.
void AssignMnemonics(QWidget& page);
// Tab walks the page as it reads: row by row from the top, left to right in a
// row, whatever order the template lists the controls in.
void OrderTabStops(QWidget& page);

#pragma once
// A chooser page run by itself as a modal dialog.

class CScrollingPage;
class QWidget;

// Runs a page (a chooser) by itself as a modal dialog with its soft keys.
// Returns the result the page ended it with: 1 for OK, 2 for Cancel (also
// when the window is closed).
int RunPageModally(CScrollingPage& page, QWidget* parent);

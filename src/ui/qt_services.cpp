#include "ui/qt_services.h"

#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <thread>

#include "ui/progress_dialog.h"

namespace {
QPointer<QWidget> mainWindow;

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }

// The model's fixed texts reach the window through here; those with a
// translation are shown in the user's language.
// A fixed text followed by a line of detail (a refusal and its reason) is
// translated up to that line.
QString Translated(const std::wstring& text) {
  const QByteArray source = ToQString(text).toUtf8();
  const QString translated = QCoreApplication::translate("Messages", source.constData());
  const std::size_t lastLine = text.rfind(L'\n');
  if (translated != ToQString(text) || lastLine == std::wstring::npos) return translated;
  return Translated(text.substr(0, lastLine)) + ToQString(text.substr(lastLine));
}
}  // namespace

QWidget* GetMainWindow() { return mainWindow.data(); }
void SetMainWindow(QWidget* window) { mainWindow = window; }

QWidget* GetDialogParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return GetMainWindow();
}

void QtServices::ShowMessage(const std::wstring& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tilewright"), Translated(text), QMessageBox::Ok,
                  GetDialogParent());
  box.exec();
}

bool QtServices::AskYesNo(const std::wstring& caption, const std::wstring& text) {
  QMessageBox box(QMessageBox::Question, Translated(caption), Translated(text),
                  QMessageBox::Yes | QMessageBox::No, GetDialogParent());
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtServices::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtServices::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

std::unique_ptr<ProgressDialog> QtServices::CreateProgress() {
  // Over the active modal window, which would otherwise block it.
  return std::make_unique<QtProgressDialog>(GetDialogParent());
}

void QtServices::BroadcastSettingChange(std::uint32_t message, std::uint32_t wParam, std::intptr_t lParam) {
  broadcasts_.push_back({message, wParam, lParam});
}

void QtServices::Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

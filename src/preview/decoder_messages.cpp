/*
 * Routes Qt's message log per thread. The first DecoderMessages or sink setter installs
 * OnQtMessage once, keeping the handler Qt had before. Each DecoderMessages makes itself the
 * thread's innermost collector and restores the outer one on destruction. A message goes to that
 * collector if there is one, otherwise to the sink, otherwise to Qt's earlier handler.
 */
#include "preview/decoder_messages.h"

#include <QtGlobal>
#include <mutex>

void KeepDecoderMessage(const QString& text);

namespace {

// This is per thread, so a decode never collects another thread's messages. outer_ links nested
// collectors into a stack.
thread_local DecoderMessages* t_innermost = nullptr;
QtMessageHandler g_qtOwn = nullptr;
std::function<void(const QString&)> g_uncaptured;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (t_innermost) {
    KeepDecoderMessage(text);
    return;
  }
  // Fatal messages bypass the sink so that Qt's earlier handler still receives them.
  if (g_uncaptured && type != QtFatalMsg) {
    g_uncaptured(text);
    return;
  }
  if (g_qtOwn) g_qtOwn(type, context, text);
}

void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_qtOwn = qInstallMessageHandler(OnQtMessage); });
}

}  // namespace

void KeepDecoderMessage(const QString& text) {
  // The same line can come once per row of a damaged picture.
  if (!t_innermost->lines_.contains(text)) t_innermost->lines_.append(text);
}

DecoderMessages::DecoderMessages() : outer_(t_innermost) {
  InstallOnce();
  t_innermost = this;
}

DecoderMessages::~DecoderMessages() { t_innermost = outer_; }

bool DecoderMessages::SaysCutShort() const {
  for (const QString& line : lines_) {
    if (line.contains(QLatin1String("premature end"), Qt::CaseInsensitive)) return true;
  }
  return false;
}

std::wstring DecoderMessages::Summary() const { return lines_.join(QLatin1String("; ")).toStdWString(); }

void SetUncapturedQtMessageSink(std::function<void(const QString&)> sink) {
  InstallOnce();
  g_uncaptured = std::move(sink);
}

bool IsQtHousekeeping(const QString& text) {
  return text.startsWith(QLatin1String("QStandardPaths: ")) ||
         text.contains(QLatin1String("propagateSizeHints"));
}

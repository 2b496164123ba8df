#pragma once
// Qt's picture decoders (libpng, libjpeg and Qt's own checks) speak through
// Qt's message log: "Corrupt JPEG data: premature end of data segment",
// "libpng warning: ...". While a DecoderMessages is open on a thread, what is
// said on that thread is kept for our own message instead of printed; what
// is said outside one goes to the sink the program set (the command line
// prints it as JSON when it answers in JSON), or to Qt's own output.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class DecoderMessages {
 public:
  DecoderMessages();
  ~DecoderMessages();
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  const QStringList& Lines() const { return lines_; }
  // Whether a decoder said the data ended before the picture did: it then
  // fills the rest with grey and calls the picture read.
  bool SaysCutShort() const;
  // The lines in one sentence ("a; b"), for the end of our message.
  std::wstring Summary() const;

 private:
  friend void KeepDecoderMessage(const QString& text);
  DecoderMessages* outer_;
  QStringList lines_;
};

// Qt's notes about its own housekeeping that ask nothing of the user
// ("QStandardPaths: XDG_RUNTIME_DIR not set...", the offscreen platform's
// size hints): dropped, never shown.
bool IsQtHousekeeping(const QString& text);

// Where messages said outside any DecoderMessages go; empty for Qt's own
// output. Set once, before the threads that decode start.
void SetUncapturedQtMessageSink(std::function<void(const QString&)> sink);

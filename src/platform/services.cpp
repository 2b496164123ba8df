/*
 * Holds the process-wide Services. GetServices returns whatever SetServices installed, or else a
 * console fallback that prints to standard error and answers every question with its fixed answer.
 */
#include "platform/services.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "platform/text.h"

void ConsoleServices::ShowMessage(const std::wstring& text) { std::cerr << ToUtf8(text) << std::endl; }

bool ConsoleServices::AskYesNo(const std::wstring& caption, const std::wstring& text) {
  std::cerr << ToUtf8(caption) << ": " << ToUtf8(text) << (answerYes_ ? " [yes]" : " [no]") << std::endl;
  return answerYes_;
}

void ConsoleServices::Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
Services* g_services = nullptr;
}

Services& GetServices() {
  // It is built on first use and kept for the process, and it answers No because it is built with
  // the default.
  static ConsoleServices console;
  return g_services ? *g_services : console;
}

void SetServices(Services* services) { g_services = services; }

bool ReportResult(const Result& result) {
  if (result.kind() == Result::Kind::kFailed) GetServices().ShowMessage(result.message());
  return result.ok();
}

#pragma once
// A device image in a fresh temporary folder, made current for the model code
// together with fake services. Holds \Windows and \Program Files\Tilewright.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_services.h"
#include "platform/device_image.h"

// Entry names and their bytes, in archive order.
using ArchiveEntries = std::vector<std::pair<std::wstring, std::string>>;

class TestDevice {
 public:
  TestDevice();
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  // Host path of a device path, whether or not it exists.
  std::filesystem::path Host(std::wstring_view devicePath) const;
  // Creates missing folders on the way.
  void WriteFile(std::wstring_view devicePath, std::string_view content) const;
  std::string ReadFile(std::wstring_view devicePath) const;  // "" when missing
  bool Exists(std::wstring_view devicePath) const;
  void MakeFolder(std::wstring_view devicePath) const;
  // A ZIP archive written with the project's writer; missing folders are made.
  void WriteArchive(const std::wstring& devicePath, const ArchiveEntries& entries) const;

  // Replaces registry.reg with this text, written as UTF-8 (the store reads it).
  // A "Windows Registry Editor Version 5.00" header is added when missing.
  void WriteRegistry(std::string_view regText) const;
  std::string RegistryText() const;  // registry.reg decoded to UTF-8

  FakeServices& Services() { return services_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<DeviceImage> device_;
  FakeServices services_;
};

// A minimal settings file with the structure the editors rely on.
extern const char* const kSampleSettingsXml;

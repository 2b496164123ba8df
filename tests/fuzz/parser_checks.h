#pragma once
// Checks shared by a file-writing fuzz target and its in-memory twin, so the
// fast target holds the parser to the same promises.

#include <string>
#include <string_view>

class DeviceImage;
class RegNode;

// A device path simplifies to one canonical form and never maps outside the
// device or outside a folder it lies in.
void CheckDevicePath(const DeviceImage& device, const std::wstring& path);
// A journal that parses is written back to text that parses to the same states.
void CheckJournalRoundTrip(std::string_view text);
// Two trees hold the same keys and values in the same order.
bool SameRegistryTree(const RegNode& a, const RegNode& b);
// A parsed tree is written to text that reads back to the same tree and
// writes the same text again, through both writers.
void CheckRegistryRoundTrip(const RegNode& tree);
// An archive entry name starts at a root or a drive: the one thing a clean
// name never does. A drive is an ASCII letter and a colon; "1:" or ":" is a
// folder name like any other.
bool StartsAtRootOrDrive(std::wstring_view name);

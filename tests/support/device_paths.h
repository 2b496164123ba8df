#pragma once
// The device paths that tests name again and again. Spelled out rather than
// asked from file_locations: a test that asked the code under test where its
// files are would follow it when it moved them.

#include <string>

inline const std::wstring kLive = L"\\Windows\\CorvaneHomeSettings.xml";
inline const std::wstring kProgram = L"\\Program Files\\Tilewright";
inline const std::wstring kWorking = kProgram + L"\\CorvaneHomeSettings-WorkingCopy.xml";

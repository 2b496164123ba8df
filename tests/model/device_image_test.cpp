/*
 * These tests check how phone-style device paths map to host paths inside a device image's files
 * root: backslashes or slashes, any letter case, and "." and ".." components. They also check how
 * that mapping, enumeration, link reports and own-folder cleanup treat symbolic links. Each test
 * builds a TestDevice, and CurrentDevice() then names its files root, so ToHostPath, FindFiles and
 * the file services act on the same tree that Host and WriteFile reach. Further tests cover path
 * simplifying and comparison, opening broken images, attribute-aware copy and delete, writes that
 * keep the old content unless committed, and the percent-encoded root-relative paths used in
 * manifests.
 */
#include "platform/device_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "phone_fixture.h"
#include "platform/atomic_files.h"
#include "platform/device_path.h"
#include "platform/file_services.h"
#include "platform/host_files.h"
#include "platform/own_folders.h"
#include "platform/replacement_set.h"
#include "platform/text.h"
#include "test_device.h"

namespace fs = std::filesystem;

namespace {

// weakly_canonical resolves links and dots in the existing part of path before the comparison. The
// root itself gives ".", which counts as inside, while anything reached by climbing gives a
// leading "..".
bool IsInside(const fs::path& path, const fs::path& root) {
  const auto rel = fs::weakly_canonical(path).lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Existing components are matched ignoring case and returned with their spelling on disk, while
// components not found keep the caller's spelling. "" and "\" both map to the root, "/" works as a
// separator and "." is dropped.
TEST(DeviceImage, ResolvesExistingComponentsIgnoringCaseAndKeepsNewNames) {
  TestDevice device;
  device.WriteFile(L"\\Windows\\HH_Bg.png", "x");
  const fs::path root = CurrentDevice().FilesRoot();
  EXPECT_EQ(*ToHostPath(L"\\WINDOWS\\hh_bg.PNG"), root / "Windows" / "HH_Bg.png");
  EXPECT_EQ(*ToHostPath(L"\\windows\\New File.TXT"), root / "Windows" / "New File.TXT");
  EXPECT_EQ(*ToHostPath(L"\\"), root);
  EXPECT_EQ(*ToHostPath(L""), root);
  EXPECT_EQ(*ToHostPath(L"/Windows/./hh_bg.png"), root / "Windows" / "HH_Bg.png");
  // Beyond Latin-1: the phone folds every script's letters.
  device.WriteFile(L"\\Тема\\Ωmega.zip", "x");
  EXPECT_EQ(*ToHostPath(L"\\тема\\ωMEGA.zip"), root / "Тема" / "Ωmega.zip");

  // A deep path below a folder that is not there keeps its names, and ".."
  // climbing back out of it matches existing names again.
  std::wstring deep = L"\\windows\\absent";
  fs::path expected = root / "Windows" / "absent";
  // 2000 components below a missing folder must map fully, with no depth cut-off.
  for (int i = 0; i < 2000; ++i) {
    deep += L"\\Level";
    expected /= "Level";
  }
  EXPECT_EQ(*ToHostPath(deep + L"\\x.png"), expected / "x.png");
  // ".." removes the missing "absent", after which HH_BG.png matches the existing HH_Bg.png again.
  EXPECT_EQ(*ToHostPath(L"\\windows\\absent\\..\\HH_BG.png"), root / "Windows" / "HH_Bg.png");
  // Three ".." steps from Windows\absent\Level reach the root, and WINDOWS\hh_bg.png then resolves
  // normally.
  EXPECT_EQ(*ToHostPath(L"\\windows\\absent\\Level\\..\\..\\..\\WINDOWS\\hh_bg.png"),
            root / "Windows" / "HH_Bg.png");
}

// Paths already simplified are kept after one scan: each case says whether
// the scan must let it through or take it apart.
TEST(DevicePath, SimplifiesAndComparesPathsWhateverTheirForm) {
  // Each simple form is both the result of simplifying and equal to the original under
  // SameDevicePath. "..." and ".x" are ordinary names, and ".." at the root stays at the root.
  const struct {
    const wchar_t* path;
    const wchar_t* simple;
  } cases[] = {
      {L"\\Windows\\hh_bg.png", L"\\Windows\\hh_bg.png"},
      {L"\\a", L"\\a"},
      {L"", L"\\"},
      {L"\\", L"\\"},
      {L"Windows", L"\\Windows"},
      {L"\\Windows\\", L"\\Windows"},
      {L"\\\\Windows", L"\\Windows"},
      {L"\\Windows/hh_bg.png", L"\\Windows\\hh_bg.png"},
      {L"\\Windows\\.\\hh_bg.png", L"\\Windows\\hh_bg.png"},
      {L"\\Windows\\..\\hh_bg.png", L"\\hh_bg.png"},
      {L"\\..", L"\\"},
      {L"\\Windows\\.", L"\\Windows"},
      {L"\\Windows\\...\\.x", L"\\Windows\\...\\.x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(SimplifyDevicePath(c.path), c.simple);
    EXPECT_TRUE(SameDevicePath(c.path, c.simple));
  }
  EXPECT_TRUE(SameDevicePath(L"\\WINDOWS\\HH_BG.PNG", L"\\windows\\hh_bg.png"));
  EXPECT_TRUE(SameDevicePath(L"\\ТЕМА\\x", L"/тема/./x"));
  EXPECT_FALSE(SameDevicePath(L"\\Windows\\hh_bg.png", L"\\Windows\\hh_bg.png.bak"));
  // ".." is applied before comparing: the left path is \Windows\b, which differs from \Windows\a.
  EXPECT_FALSE(SameDevicePath(L"\\Windows\\a\\..\\b", L"\\Windows\\a"));
}

TEST(DeviceImage, NoPathLeavesTheRoot) {
  TestDevice device;
  const fs::path root = CurrentDevice().FilesRoot();
  // A link that points out of the image, and one that stays inside.
  fs::create_symlink("/etc", root / "escape");
  fs::create_symlink(root / "Windows", root / "inside");
  const std::wstring hostile[] = {
      L"..\\..\\..\\etc\\passwd",
      L"\\..\\..\\etc",
      L"\\Windows\\..\\..\\..\\tmp",
      L"/etc/passwd",
      L"C:\\Windows\\..\\..",
      L"\\.\\..\\.\\..",
      L"..",
      L"\\Windows\\...\\....",
  };
  // Every hostile path must still map, and climbing stops at the root, so each result lies inside
  // it.
  for (const auto& path : hostile) {
    const auto host = ToHostPath(path);
    ASSERT_TRUE(host.has_value());
    EXPECT_TRUE(IsInside(*host, root)) << host->string();
  }
  // A link that points out of the image is refused, whether it is the last component or is written
  // in another case. A link that stays inside is followed.
  EXPECT_FALSE(ToHostPath(L"\\escape\\passwd").has_value());
  EXPECT_FALSE(ToHostPath(L"\\ESCAPE").has_value());
  EXPECT_TRUE(ToHostPath(L"\\inside\\x").has_value());
  // An embedded NUL and a single 300-character name are both refused.
  EXPECT_FALSE(ToHostPath(std::wstring(L"\\a") + L'\0' + L"b").has_value());
  EXPECT_FALSE(ToHostPath(L"\\" + std::wstring(300, L'x')).has_value());
  // Enumeration does not show the way out either, nor a link to nothing;
  // the names alone are the same list.
  fs::create_symlink(root / "missing", root / "dangling");
  // A leftover temporary sits beside a.txt while listing. The directory holds both kinds of link,
  // yet FindFiles and FindFileNames must agree and must not be empty.
  ASSERT_TRUE(WriteFileAtomically(root / "Windows" / "a.txt", "a"));
  std::string temp;
  const int fd = CreateTemporaryBeside(root / "Windows" / "a.txt", &temp);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const wchar_t* folder : {L"\\", L"\\Windows"}) {
    std::vector<std::wstring> names;
    for (const auto& entry : FindFiles(folder)) {
      EXPECT_NE(entry.name, L"escape");
      EXPECT_NE(entry.name, L"dangling");
      names.push_back(entry.name);
    }
    EXPECT_EQ(FindFileNames(folder), names);
    EXPECT_FALSE(names.empty());
  }
}

// The path mapping follows links that stay in the device; writers of
// home-screen files ask whether one lies on the way to a file's folder.
TEST(DeviceImage, FolderReachedThroughLinkSeesLinksOnTheWayOnly) {
  TestDevice device;
  // Windows\Linked is a directory link to another folder in the image, and hh_link.png is a link
  // itself. Only folders on the way count, so the link file reports false, while any path through
  // Linked, in any case and even to a new folder below it, reports true.
  device.MakeFolder(L"\\Windows\\Real");
  device.MakeFolder(L"\\Program Files\\Tilewright");
  fs::create_directory_symlink(device.Host(L"\\Program Files\\Tilewright"),
                               device.Host(L"\\Windows\\Linked"));
  // The file itself may be a link: replacing it replaces the link, not
  // what it points at.
  fs::create_symlink(device.Host(L"\\Program Files\\Tilewright"), device.Host(L"\\Windows\\hh_link.png"));
  const struct {
    const wchar_t* path;
    bool linked;
  } cases[] = {
      {L"\\Windows\\hh_bg.png", false},
      {L"\\Windows\\hh_link.png", false},
      {L"\\Windows\\Real\\hh_bg.png", false},
      {L"\\Windows\\New\\Deeper\\hh_bg.png", false},  // folders not made yet
      {L"\\Windows\\Linked\\hh_bg.png", true},
      {L"\\WINDOWS\\linked\\hh_bg.png", true},
      {L"\\Windows\\Linked\\New\\hh_bg.png", true},  // a new folder below the link
  };
  for (const auto& c : cases) {
    const auto host = ToHostPath(c.path);
    ASSERT_TRUE(host);
    EXPECT_EQ(FolderReachedThroughLink(*host), c.linked) << host->string();
  }
}

// Messages about links name the first one on the way, as the device spells
// it, and what it holds, wherever it leads.
TEST(DeviceImage, FirstLinkOnTheWayIsNamedWithWhereItPoints) {
  TestDevice device;
  // The relative target "../Storage/Win" is reported as stored. ".." is resolved before the
  // search, so Real\..\Linked names Linked. The name uses the device's spelling, not the caller's
  // case, and a path with no link gives an empty string.
  device.MakeFolder(L"\\Storage\\Win");
  device.MakeFolder(L"\\Windows\\Real");
  fs::create_directory_symlink("../Storage/Win", device.Host(L"\\Windows\\Linked"));
  fs::create_symlink("/etc/passwd", device.Host(L"\\Windows\\hh_out.png"));
  const struct {
    const wchar_t* path;
    const wchar_t* described;
  } cases[] = {
      {L"\\Windows\\Real\\hh_bg.png", L""},
      {L"\\Windows\\Missing\\hh_bg.png", L""},
      {L"\\windows\\LINKED\\New\\hh_bg.png", L"\\Windows\\Linked is a symbolic link to ../Storage/Win"},
      {L"\\Windows\\Real\\..\\Linked", L"\\Windows\\Linked is a symbolic link to ../Storage/Win"},
      {L"\\Windows\\hh_out.png", L"\\Windows\\hh_out.png is a symbolic link to /etc/passwd"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeLinkOnTheWay(c.path), c.described) << ToUtf8(c.path);
}

// Start-up removes only folders it marked as its own, and never through a
// link: not a linked folder, not what a link inside one points at.
TEST(OwnFolders, OnlyMarkedFoldersGoAndLinksAreNeverFollowed) {
  TestDevice device;
  // root holds the candidate folders. keep lies outside them and must survive every case
  // untouched.
  const fs::path root = device.Folder() / "own";
  const fs::path keep = device.Folder() / "keep";
  fs::create_directories(keep / "inner");
  WriteHostBytes(keep / "photo.jpg", "photo");
  const struct {
    const char* what;
    std::function<fs::path()> make;
    bool removed;
  } cases[] = {
      {"a marked folder with files, folders and links inside",
       [&] {
         const fs::path f = root / "000001";
         fs::create_directories(f / "sub");
         EXPECT_TRUE(MarkOwnFolder(f));
         WriteHostBytes(f / "sub" / "f0", "copy");
         fs::create_symlink(keep / "photo.jpg", f / "to-file");
         fs::create_directory_symlink(keep, f / "to-folder");
         return f;
       },
       true},
      {"a folder without the mark",
       [&] {
         fs::create_directories(root / "2024");
         WriteHostBytes(root / "2024" / "photo.jpg", "photo");
         return root / "2024";
       },
       false},
      {"a link to a marked folder",
       [&] {
         fs::create_directories(root / "000002");
         EXPECT_TRUE(MarkOwnFolder(root / "000002"));
         fs::create_directory_symlink(root / "000002", root / "000003");
         return root / "000003";
       },
       false},
      {"a mark that is a link",
       [&] {
         fs::create_directories(root / "000004");
         // The mark here is a link to a file outside root, so it does not count as a mark.
         fs::create_symlink(keep / "photo.jpg", root / "000004" / kOwnFolderMarkName);
         return root / "000004";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = c.make();
    EXPECT_EQ(RemoveOwnFolder(folder), c.removed);
    // symlink_status checks the entry itself, so a removed link is not confused with its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(folder)), !c.removed);
    EXPECT_EQ(ReadHostFile(keep / "photo.jpg").value_or(""), "photo");
    EXPECT_TRUE(fs::is_directory(keep / "inner"));
  }
  // The marked folder that the link 000003 pointed at is still there, because the call went
  // through the link.
  EXPECT_TRUE(fs::is_directory(root / "000002"));
}

TEST(DeviceImage, OpenReportsMissingOrBrokenImages) {
  // Opening a missing path fails with that path in the message. A folder without its files
  // subfolder fails with "files" in the message.
  const ResultOr<DeviceImage> missing = DeviceImage::Open("/nonexistent/tw-device");
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.message(), testing::HasSubstr(L"/nonexistent/tw-device"));
  TestDevice device;
  fs::remove_all(device.Folder() / "files");
  const ResultOr<DeviceImage> broken = DeviceImage::Open(device.Folder());
  EXPECT_FALSE(broken);
  EXPECT_THAT(broken.message(), testing::HasSubstr(L"files"));
}

TEST(FileServices, AttributesCopyAndDeleteFollowThePhone) {
  TestDevice device;
  device.WriteFile(L"\\a.txt", "new");
  device.WriteFile(L"\\b.txt", "old");
  // The read-only b.txt refuses both copy and delete, and keeps "old", until its attributes are
  // set to normal. Names then match ignoring case.
  ASSERT_TRUE(SetDeviceFileAttributes(L"\\b.txt", kAttrReadOnly));
  EXPECT_EQ(GetDeviceFileAttributes(L"\\b.txt") & kAttrReadOnly, kAttrReadOnly);
  // Read-only targets refuse until set to normal.
  EXPECT_FALSE(CopyDeviceFile(L"\\a.txt", L"\\b.txt"));
  EXPECT_FALSE(DeleteDeviceFile(L"\\b.txt"));
  EXPECT_EQ(device.ReadFile(L"\\b.txt"), "old");
  ASSERT_TRUE(SetDeviceFileAttributes(L"\\b.txt", kAttrNormal));
  EXPECT_EQ(GetDeviceFileAttributes(L"\\b.txt"), kAttrNormal);
  EXPECT_TRUE(CopyDeviceFile(L"\\A.TXT", L"\\b.txt"));
  EXPECT_EQ(device.ReadFile(L"\\b.txt"), "new");
  EXPECT_TRUE(DeleteDeviceFile(L"\\B.txt"));
  EXPECT_FALSE(device.Exists(L"\\b.txt"));
  EXPECT_EQ(GetDeviceFileAttributes(L"\\Windows"), kAttrDirectory);
  // CreateDeviceFolder fails when the folder exists or its parent is missing.
  EXPECT_TRUE(CreateDeviceFolder(L"\\New"));
  EXPECT_FALSE(CreateDeviceFolder(L"\\New"));
  EXPECT_FALSE(CreateDeviceFolder(L"\\Missing\\Child"));
  // No temporary files are left behind.
  for (const auto& entry : FindFiles(L"\\")) EXPECT_EQ(entry.name.find(L".tw-"), std::wstring::npos);
}

TEST(FileServices, AtomicWriteLeavesOldOrNewContent) {
  TestDevice device;
  const fs::path target = device.Host(L"\\Windows\\CorvaneHomeSettings.xml");
  ASSERT_TRUE(WriteFileAtomically(target, "old"));
  {
    // The writer is destroyed without Commit. The target keeps "old", and the folder holds only
    // that one entry, so the half-written temporary is gone.
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.Write("half", 4));
    // Dropped before Commit, as by an interruption.
  }
  EXPECT_EQ(*ReadHostFile(target), "old");
  EXPECT_EQ(FindFiles(L"\\Windows").size(), 1u);
}

TEST(FileServices, ManifestPathsAreRelativeToTheRootAndComeBack) {
  TestDevice device;
  const fs::path root = CurrentDevice().FilesRoot();
  struct Case {
    fs::path host;
    const char* encoded;
  };
  // Encoding makes the path relative to the root with "/" separators. It percent-encodes "%" as
  // %25 and the tab as %09, collapses repeated separators, keeps "." and ".." as written, and
  // leads a path outside the root with "..".
  const Case cases[] = {
      {root / "Windows" / "hh_bg.png", "Windows/hh_bg.png"},
      {root / "Storage Card" / "100%\tdone.png", "Storage Card/100%25%09done.png"},
      {fs::path(root.string() + "//Windows///a.png"), "Windows/a.png"},
      {root / "Windows" / "." / "b.png", "Windows/./b.png"},
      {root / "Windows" / ".." / "c.png", "Windows/../c.png"},
      {root.parent_path() / "elsewhere" / "d.png", "../elsewhere/d.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.string());
    EXPECT_EQ(EncodeHostPath(c.host), c.encoded);
  }
  EXPECT_EQ(*DecodeHostPath("Storage Card/100%25%09done.png"), root / "Storage Card" / "100%\tdone.png");
  // Decoding resolves ".." but refuses a result outside the root or a malformed escape such as
  // %zz.
  EXPECT_EQ(*DecodeHostPath("Windows/../c.png"), root / "c.png");
  EXPECT_FALSE(DecodeHostPath("../elsewhere/d.png"));
  EXPECT_FALSE(DecodeHostPath("Windows/%zz"));
}

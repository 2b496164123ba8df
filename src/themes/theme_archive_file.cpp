#include "themes/theme_archive_file.h"

#include <sys/stat.h>

#include "platform/device_image.h"

bool IsRegularArchiveFile(std::wstring_view devicePath) {
  const auto host = ToHostPath(devicePath);
  struct stat st {};
  return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/*
 * Holds the demo device's settings XML and its registry in .reg text form as fixed strings, plus a
 * small PNG encoder that draws one vertical gradient. EncodeGradientPng builds raw scanlines (a
 * filter byte, then RGB triples), deflates them with zlib at best compression and wraps the result
 * in the signature and the IHDR, IDAT and IEND chunks. AppendChunk frames each chunk and uses
 * AppendBigEndian for its length and CRC. The picture names in the settings XML are the files that
 * the device builder draws with this encoder.
 */
#include "features/demo_content.h"

#include <zlib.h>

#include <cstdint>

// Every picture the XML names (hh_bg, hh_tabbar, hh_launcher_bg, hh_clock, hh_photo_frame) is
// written by the demo device builder under files/Windows, so the settings file resolves against
// real files.
const char* const kDemoSettingsXml = R"(<?xml version="1.0" encoding="utf-8"?>
<CorvaneHome>
    <WidgetProperty>
        <LauncherWidget>
            <Property name="IDLAUNCHERWG_COLUMN" value="4"/>
            <Property name="IDLAUNCHERWG_ROW" value="3"/>
            <Property name="IDLAUNCHERWG_START_POINT" value="5, 2"/>
            <Property name="IDLAUNCHERWG_Y_INTERVAL" value="2"/>
            <Property name="IDLAUNCHERWG_BACKGROUND" value="hh_launcher_bg.png"/>
        </LauncherWidget>
        <HomeWidget>
            <Property name="IDHOMEWG_ANALOGCLOCK_POS" value="60,20"/>
            <Property name="IDHOMEWG_ANALOGCLOCK_RECT" value="60,20,180,140"/>
            <Property name="IDHOMEWG_CLOCKBTN_POS" value="10,20"/>
            <Property name="IDHOMEWG_CLOCKBTN_RECT" value="10,20,230,70"/>
            <Property name="IDHOMEWG_CALENDARBTN_POS" value="10,150"/>
            <Property name="IDHOMEWG_CALENDARBTN_RECT" value="10,150,230,180"/>
            <Property name="IDHOMEWG_MISSEDCALLBTN_POS" value="10,185"/>
            <Property name="IDHOMEWG_MISSEDCALLBTN_RECT" value="10,185,230,210"/>
            <Property name="IDHOMEWG_ALARMSTATUS_POS" value="200,75"/>
            <Property name="IDHOMEWG_ALARMSTATUS_RECT" value="200,75,230,95"/>
            <Property name="IDHOMEWG_LINE1_POS" value="0,215"/>
            <Property name="IDHOMEWG_LINE1_RECT" value="0,215,240,216"/>
            <Property name="IDHOMEWG_LINE2_POS" value="0,145"/>
            <Property name="IDHOMEWG_LINE2_RECT" value="0,145,240,146"/>
            <Property name="IDHOMEWG_LINE3_POS" value="0,100"/>
            <Property name="IDHOMEWG_LINE3_RECT" value="0,100,240,101"/>
            <Property name="IDHOMEWG_CLOCK_FACE" value="\Windows\hh_clock.png"/>
        </HomeWidget>
        <PhotoWidget>
            <Property name="IDPHOTOWG_FRAME" value="hh_photo_frame.png"/>
        </PhotoWidget>
    </WidgetProperty>
    <Tabs>
        <Home enable="1"/>
        <People enable="1"/>
        <Messages enable="1"/>
        <Mail enable="1"/>
        <Internet enable="0"/>
        <Photos enable="1"/>
        <Music enable="1"/>
        <Weather enable="0"/>
        <Settings enable="1"/>
        <Launcher enable="1"/>
    </Tabs>
    <ImageList path="\Windows">
        <Image name="hh_bg.png"/>
        <Image name="hh_tabbar.png"/>
    </ImageList>
</CorvaneHome>
)";

// The softkey commands name \Windows\cprog.exe and \Windows\calendar.exe, which the demo device
// writes as small files. Backslashes inside quoted values are doubled because .reg text escapes
// them there.
const char* const kDemoRegistryText = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today]
"Date"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items]

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\Velmora 2D]
"Enabled"=dword:00000001
"Order"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\Calendar]
"Enabled"=dword:00000000
"Order"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\Tasks]
"Enabled"=dword:00000000
"Order"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Microsoft\Today\Items\Owner Info]
"Order"=dword:00000003

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\Home]
"CustomerName"="Demo Mobile"
"CustomerIcon"=""
"HideNetworkName"=dword:00000000
"SK1"="Phone"
"SK1Cmd"="\\Windows\\cprog.exe"
"SK1CmdParam"=""
"SK2"="Calendar"
"SK2Cmd"="\\Windows\\calendar.exe"
"SK2CmdParam"=""

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\0]
"Face"="DejaVu Sans"
"Size"=dword:0000000c
"Fmt"=dword:00000000
"Clr"="255,255,255"
"Bold"=dword:00000001
"Italic"=dword:00000000
"Rc"="0,0,0,0"

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\2]
"Face"="DejaVu Serif"
"Size"=dword:0000000a
"Fmt"=dword:00000001
"Clr"="255,176,32"
"Bold"=dword:00000000
"Italic"=dword:00000001
"Rc"="0,0,0,0"

[HKEY_LOCAL_MACHINE\Software\Corvane\Velmora2D\FONT\WIDGET\HOME\DATE\0]
"Face"="DejaVu Sans"
"Size"=dword:00000009
"Clr"="200,200,200"
)";

namespace {

// Writes the most significant byte first, as PNG needs for lengths, dimensions and CRCs: 240
// becomes 00 00 00 F0.
void AppendBigEndian(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 24) & 0xFF);
  out += static_cast<char>((value >> 16) & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// Lays out a chunk as a 4-byte length, a 4-byte type, the payload and a 4-byte CRC. The length
// counts only the payload, so an IEND with no payload is 12 bytes. tag must point to at least four
// characters.
void AppendChunk(std::string& out, const char* tag, const std::string& payload) {
  AppendBigEndian(out, static_cast<std::uint32_t>(payload.size()));
  // Type and payload are joined first because the CRC covers both but not the length, so one crc32
  // call over body gives it.
  std::string body(tag, 4);
  body += payload;
  out += body;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  AppendBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// Each row is one solid colour, and each channel moves linearly from top at row 0 to bottom at the
// last row. For height 36 from 0x303030 to 0x101010 (span 35), row 17 gets 48 + (-32*17)/35 = 48 -
// 15 = 33 per channel, and row 35 gets exactly 0x10.
std::string EncodeGradientPng(int width, int height, unsigned top, unsigned bottom) {
  std::string raw;
  // Each scanline is one filter byte plus 3 bytes per pixel: 240x268 reserves 268 * 721 = 193228
  // bytes.
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    // A one-row image would divide by zero with height - 1, so span becomes 1 and the single row
    // takes the top colour.
    const int span = height > 1 ? height - 1 : 1;
    char pixel[3];
    for (int c = 0; c < 3; ++c) {
      // Shifts of 16, 8 and 0 take red, green and blue out of 0xRRGGBB.
      const int shift = 16 - 8 * c;
      const int from = static_cast<int>((top >> shift) & 0xFF);
      const int to = static_cast<int>((bottom >> shift) & 0xFF);
      // Integer division truncates toward zero, so intermediate rows round toward the top colour
      // in both directions.
      pixel[c] = static_cast<char>(from + (to - from) * y / span);
    }
    // All pixels in a row share a colour, so it is computed once and repeated width times.
    for (int x = 0; x < width; ++x) raw.append(pixel, 3);
  }
  // compressBound gives the worst-case deflated size. compress2 then sets packedSize to the real
  // size, and resize trims to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string header;
  // IHDR is 13 bytes: width, height, bit depth 8, colour type 2, then the three zero bytes for
  // compression, filter and interlace.
  AppendBigEndian(header, static_cast<std::uint32_t>(width));
  AppendBigEndian(header, static_cast<std::uint32_t>(height));
  header += '\x08';  // bit depth
  header += '\x02';  // RGB
  header += std::string(3, '\0');
  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", std::string());
  return png;
}

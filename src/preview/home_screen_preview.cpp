/*
 * Draws a still picture of the phone's home screen from its settings. RenderHomeScreen sets up a
 * scaled painter and runs a Renderer, which paints the top band, the home area with its enabled
 * items, the tab strip and the softkeys in that order, each layer over the earlier ones. Fonts
 * come from the device's font files, each added to Qt once per version of the file. Pictures come
 * from the theme or from host files, with size limits checked before decoding. Anything that
 * cannot be shown as set is drawn with a default or a placeholder and noted once in the preview's
 * unresolved list.
 */
#include "preview/home_screen_preview.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/file_locations.h"
#include "editors/font_faces.h"
#include "features/home_pictures.h"
#include "platform/device_image.h"
#include "platform/text.h"
#include "preview/decoder_messages.h"
#include "settings/settings_document.h"

namespace {

namespace fs = std::filesystem;

// Font files above 32 MiB (32 << 20 bytes) are never added to Qt.
constexpr std::uintmax_t kMaxFontFileBytes = std::uintmax_t{32} << 20;
// Coordinates and sizes from the settings and the registry are clamped so that
// a hostile value cannot ask for an enormous layout.
constexpr int kMaxCoordinate = 4096;
constexpr int kMaxFontPixels = 96;

const QColor kTextColor(255, 255, 255);
const QColor kTopBandColor(16, 16, 24);
const QColor kSoftkeyBarColor(24, 24, 32);
const QColor kBackgroundColor(0, 0, 0);
const QColor kTabStripColor(40, 40, 40);
const QColor kCurrentTabColor(255, 255, 255, 56);
const QColor kLineColor(170, 170, 170);
const QColor kUnreadBadgeColor(208, 32, 32);

// The usual size of an item that has a position but no rectangle.
constexpr std::array<QSize, kHomeItemCount> kItemSizes = {QSize(120, 120), QSize(220, 50), QSize(220, 30),
                                                          QSize(220, 25),  QSize(30, 20),  QSize(240, 1),
                                                          QSize(240, 1),   QSize(240, 1)};

// What the home screen draws for a purpose in its default state.
struct FontDefaults {
  int size;
  bool bold;
  std::uint32_t fmt;
};
// Keyed by font purpose. Style reads it with at(), which throws std::out_of_range for a purpose
// missing here, so every purpose passed to Style must appear.
const std::map<std::size_t, FontDefaults> kFontDefaults = {
    {kFontHomeTabTitle, {14, true, kFontAlignLeft}},    {kFontTabTitle, {10, false, kFontAlignCenter}},
    {kFontUnreadCount, {9, true, kFontAlignCenter}},    {kFontMissedCalls, {11, false, kFontAlignLeft}},
    {kFontAppointmentTime, {11, true, kFontAlignLeft}}, {kFontAppointmentText, {10, false, kFontAlignLeft}},
};

// Sample texts the phone would fill in.
const QString kClockText = QStringLiteral("10:08");
const QString kMissedCallsText = QStringLiteral("2 Missed Calls");
const QString kAppointmentTime = QStringLiteral("10:30");
const QString kAppointmentText = QStringLiteral("Team meeting");
const QString kUnreadCount = QStringLiteral("3");
const QString kNetworkName = QStringLiteral("Network");
const QString kHomeTitle = QStringLiteral("Home");

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// Qt keeps an added font for the life of the process, so each file is added
// once (again only when it changed).
QStringList FamiliesOfFontFile(const fs::path& host) {
  // Size and modification time identify a version of the file, and a change in either adds the
  // file to Qt again.
  struct Loaded {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    QStringList families;
  };
  // Lives for the process, like the fonts Qt keeps, and is keyed by host path.
  static std::map<std::string, Loaded> loaded;
  std::error_code ec;
  if (!fs::is_regular_file(host, ec)) return {};
  const std::uintmax_t size = fs::file_size(host, ec);
  // A file whose size cannot be read, or that exceeds kMaxFontFileBytes, yields no families.
  if (ec || size > kMaxFontFileBytes) return {};
  const auto modified = fs::last_write_time(host, ec);
  if (ec) return {};
  const auto it = loaded.find(host.string());
  if (it != loaded.end() && it->second.size == size && it->second.modified == modified)
    return it->second.families;
  Loaded file{size, modified, {}};
  const int id = QFontDatabase::addApplicationFont(QFile::decodeName(host.c_str()));
  // A file Qt cannot load is still recorded, with no families, so it is not tried again until it
  // changes.
  if (id >= 0) file.families = QFontDatabase::applicationFontFamilies(id);
  loaded[host.string()] = file;
  return file.families;
}

int ClampCoordinate(int value) { return std::clamp(value, -kMaxCoordinate, kMaxCoordinate); }

// "l,t,r,b" or "x,y" (blanks allowed); nothing when a part is missing or -1.
std::optional<std::vector<int>> ParseNumbers(const std::wstring& value, std::size_t count) {
  std::vector<int> numbers;
  std::size_t start = 0;
  while (numbers.size() < count) {
    // Each part runs to the next comma, or to the end for the last part. With count 2, "3,4,5"
    // stops after two numbers and ignores the rest.
    const std::size_t comma = value.find(L',', start);
    const std::string part =
        WideToNarrow(value.substr(start, comma == std::wstring::npos ? comma : comma - start));
    int number = 0;
    // A -1 counts as a missing part, and the numbers that are kept are clamped to ±kMaxCoordinate.
    if (!ReadDecimalInt(part.c_str(), number) || number == -1) return std::nullopt;
    numbers.push_back(ClampCoordinate(number));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  // Fewer parts than asked for, such as "1,2,3" for a rectangle, give nothing.
  if (numbers.size() != count) return std::nullopt;
  return numbers;
}

std::optional<QRect> RectFromProperties(const std::vector<PositionProperty>& properties, int item) {
  std::optional<QRect> fromPosition;
  for (const PositionProperty& property : properties) {
    // Only this item's properties count. A name containing RECT is checked before POS.
    if (FindHomeItem(property.name) != item) continue;
    if (Contains(property.name, L"RECT")) {
      if (const auto n = ParseNumbers(property.value, 4)) {
        // A rectangle wins at once and may give its corners in either order. For example,
        // "10,20,5,40" gives the rect from (5,20) to (9,39), because QRect's bottom-right corner
        // is inclusive.
        return QRect(QPoint(std::min((*n)[0], (*n)[2]), std::min((*n)[1], (*n)[3])),
                     QPoint(std::max((*n)[0], (*n)[2]) - 1, std::max((*n)[1], (*n)[3]) - 1));
      }
    } else if (Contains(property.name, L"POS") && !fromPosition) {
      if (const auto n = ParseNumbers(property.value, 2))
        fromPosition = QRect(QPoint((*n)[0], (*n)[1]), kItemSizes[static_cast<std::size_t>(item)]);
    }
  }
  return fromPosition;
}

class Renderer {
 public:
  Renderer(const HomeScreenSource& source, std::vector<std::wstring>* unresolved)
      : source_(source), settings_(source.settings), unresolved_(unresolved) {
    // The family with the preferred name becomes the default. Failing that, the alphabetically
    // first device family is used, and with no device fonts at all Qt's default face is used and a
    // note is added.
    families_ = DeviceFontFamilies();
    for (const QString& family : families_) {
      if (family.compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) == 0) defaultFamily_ = family;
    }
    if (defaultFamily_.isEmpty() && !families_.isEmpty()) {
      QStringList sorted = families_;
      sorted.sort(Qt::CaseInsensitive);
      defaultFamily_ = sorted.front();
    }
    if (defaultFamily_.isEmpty()) {
      defaultFamily_ = QFont().family();
      Note(L"the device has no font files in " + GetPathToWindowsFolder() +
           L"; texts are drawn in a substitute face");
    }
  }

  void Draw(QPainter& p) {
    DrawTopBand(p);
    DrawHomeArea(p);
    DrawTabStrip(p);
    DrawSoftkeys(p);
  }

 private:
  struct TextStyle {
    QFont font;
    QColor color;
    Qt::Alignment alignment;
  };

  // Notes keep the order they were first seen in, and each distinct text appears once however
  // often drawing meets the same problem.
  void Note(const std::wstring& text) {
    if (std::find(unresolved_->begin(), unresolved_->end(), text) == unresolved_->end())
      unresolved_->push_back(text);
  }

  QFont DefaultFont(int pixels, bool bold) const {
    QFont font(defaultFamily_);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
  }

  // Starts from the purpose's defaults in the default face. Unless the record says to use
  // defaults, it then applies the record's face (when the device has it, matched ignoring case),
  // its size capped at kMaxFontPixels, bold, italic, its colour clamped to 0..255, and its
  // alignment.
  TextStyle Style(std::size_t purpose) {
    const FontDefaults defaults = kFontDefaults.at(purpose);
    TextStyle style{DefaultFont(defaults.size, defaults.bold), kTextColor, Qt::AlignLeft};
    std::uint32_t fmt = defaults.fmt;
    if (purpose < settings_.fonts.size() && !settings_.fonts[purpose].useDefault) {
      const FontRecord& record = settings_.fonts[purpose];
      if (!record.face.empty()) {
        const QString face = Q(record.face);
        const auto known = std::find_if(families_.begin(), families_.end(), [&](const QString& family) {
          return family.compare(face, Qt::CaseInsensitive) == 0;
        });
        if (known != families_.end()) {
          style.font.setFamily(*known);
        } else {
          Note(L"font of \"" + record.displayName + L"\": the face \"" + record.face +
               L"\" is not among the device's fonts; drawn in \"" + defaultFamily_.toStdWString() + L"\"");
        }
      }
      // A size of 0 keeps the default size.
      if (record.size != 0)
        style.font.setPixelSize(static_cast<int>(std::min<std::uint32_t>(record.size, kMaxFontPixels)));
      style.font.setBold(record.bold != 0);
      style.font.setItalic(record.italic != 0);
      int r = 0, g = 0, b = 0;
      ParseFontColor(record.clr, r, g, b);
      style.color = QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
      // An alignment code above kFontAlignRight is ignored, and the purpose's default stays.
      if (record.fmt <= kFontAlignRight) fmt = record.fmt;
    }
    style.alignment = fmt == kFontAlignCenter  ? Qt::AlignHCenter
                      : fmt == kFontAlignRight ? Qt::AlignRight
                                               : Qt::AlignLeft;
    return style;
  }

  static void DrawText(QPainter& p, const QRect& box, const TextStyle& style, const QString& text,
                       Qt::Alignment vertical = Qt::AlignVCenter) {
    p.setFont(style.font);
    p.setPen(style.color);
    // Text wider than the box is cut off with an ellipsis and always kept on one line.
    const QString shown = QFontMetrics(style.font).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, static_cast<int>(style.alignment | vertical) | Qt::TextSingleLine, shown);
  }

  static void DrawPlaceholder(QPainter& p, const QRect& box) {
    p.save();
    p.fillRect(box, QColor::fromRgb(kPlaceholderColor));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
    p.restore();
  }

  // The picture at a device path (or the theme's picture of that name)
  // decoded for box; a null image, noted, when it cannot be shown.
  QImage LoadPicture(const std::wstring& path, const QSize& size, const std::wstring& role) {
    QByteArray bytes;
    QBuffer buffer;
    std::unique_ptr<QImageReader> reader;
    // A theme picture is decoded from memory. bytes and buffer are declared before reader, so they
    // outlive it.
    if (const std::string* themed = FindThemePicture(source_, path)) {
      bytes = QByteArray(themed->data(), static_cast<qsizetype>(themed->size()));
      buffer.setData(bytes);
      reader = std::make_unique<QImageReader>(&buffer);
    } else {
      const std::optional<fs::path> host = ToHostPath(path);
      std::error_code ec;
      // Only plain files: a pipe named by a hostile settings file would block.
      if (!host || !fs::is_regular_file(*host, ec)) {
        Note(L"picture " + path + L" (" + role + L"): missing");
        return {};
      }
      // The size is checked before the file is opened, so an oversized file is never read.
      if (fs::file_size(*host, ec) > kMaxPictureFileBytes) {
        Note(L"picture " + path + L" (" + role + L"): too large");
        return {};
      }
      reader = std::make_unique<QImageReader>(QFile::decodeName(host->c_str()));
    }
    // A picture's content, not its name, says what it is: a PNG named .jpg
    // would otherwise declare no size and be decoded unchecked.
    reader->setDecideFormatFromContent(true);
    // The declared size comes from the picture's header, so oversized pictures are refused before
    // any pixels are decoded. A reader that cannot tell the size passes this check.
    const QSize declared = reader->size();
    if (declared.isValid() && (declared.width() > kMaxPictureSide || declared.height() > kMaxPictureSide ||
                               qint64{declared.width()} * declared.height() > kMaxPicturePixels)) {
      Note(L"picture " + path + L" (" + role + L"): too large");
      return {};
    }
    // Asking for the target size lets formats that support it decode at a smaller size.
    if (size.isValid() && reader->supportsOption(QImageIOHandler::ScaledSize)) reader->setScaledSize(size);
    // Opened just before read() so that it collects only what the decoder says about this picture.
    const DecoderMessages said;
    QImage image = reader->read();
    const std::wstring why = said.Lines().isEmpty() ? std::wstring() : L" (" + said.Summary() + L")";
    if (image.isNull()) {
      Note(L"picture " + path + L" (" + role + L"): not a picture that can be decoded" + why);
    } else if (said.SaysCutShort()) {
      Note(L"picture " + path + L" (" + role + L"): cut short or damaged" + why);
      return {};
    }
    return image;
  }

  // Draws the picture stretched over box; a placeholder when it cannot be
  // shown. False when nothing was drawn.
  bool DrawPicture(QPainter& p, const std::wstring& path, const QRect& box, const std::wstring& role) {
    if (path.empty() || box.isEmpty()) return false;
    // m11 is the horizontal scale set by RenderHomeScreen, so the picture is decoded at device
    // pixels, at least 1×1.
    const qreal scale = p.transform().m11();
    const QSize device(std::max(1, qRound(box.width() * scale)), std::max(1, qRound(box.height() * scale)));
    const QImage image = LoadPicture(path, device, role);
    // A picture that fails still counts as drawn, since the placeholder covers the box.
    if (image.isNull()) {
      DrawPlaceholder(p, box);
      return true;
    }
    p.drawImage(box, image);
    return true;
  }

  void DrawTopBand(QPainter& p) {
    const QRect band(0, 0, kHomeScreenWidth, kTopBandHeight);
    p.fillRect(band, kTopBandColor);
    int x = 4;
    if (!settings_.operatorImage.empty()) {
      // A square inset two pixels from the band's edges. The name starts at box.right() + 5, which
      // leaves a four-pixel gap after the last column of the box.
      const QRect box(x, 2, kTopBandHeight - 4, kTopBandHeight - 4);
      DrawPicture(p, settings_.operatorImage, box, L"operator image");
      x = box.right() + 5;
    }
    if (settings_.hideNetworkName) return;
    const QString name = settings_.operatorName.empty() ? kNetworkName : Q(settings_.operatorName);
    DrawText(p, QRect(x, 0, kHomeScreenWidth - x - 4, kTopBandHeight),
             TextStyle{DefaultFont(12, true), kTextColor, Qt::AlignLeft}, name);
  }

  void DrawHomeArea(QPainter& p) {
    const QRect area(0, kHomeAreaTop, kHomeScreenWidth, kSoftkeyBarTop - kHomeAreaTop);
    p.fillRect(area, kBackgroundColor);
    // The picture goes over the black fill; with no background set, only the fill remains.
    DrawPicture(p, settings_.background, area, L"home background");
    p.save();
    // The title and items are clipped to the area above the tab strip, so a position that reaches
    // lower is cut off there.
    p.setClipRect(QRect(0, kHomeAreaTop, kHomeScreenWidth, kTabStripTop - kHomeAreaTop));
    DrawText(p, QRect(4, kHomeAreaTop, kHomeScreenWidth - 8, 18), Style(kFontHomeTabTitle), kHomeTitle);
    for (int item = 0; item < kHomeItemCount; ++item) {
      // Disabled items are skipped silently, while enabled ones without a usable position are
      // noted.
      if (settings_.items[static_cast<std::size_t>(item)] == 0) continue;
      const QRect box = HomeItemRect(settings_, item);
      if (box.isEmpty()) {
        Note(L"item " + std::wstring(kHomeItems[static_cast<std::size_t>(item)].key) +
             L": no position in the settings");
        continue;
      }
      DrawItem(p, item, box);
    }
    p.restore();
  }

  void DrawItem(QPainter& p, int item, const QRect& box) {
    const std::wstring& picture = settings_.itemPictures[static_cast<std::size_t>(item)];
    const std::wstring role =
        std::wstring(kHomeItems[static_cast<std::size_t>(item)].caption).substr(7);  // "Enable "
    p.save();
    // The save and restore cover only the picture, so the hands and text drawn afterwards are not
    // clipped to the circle.
    if (item == 0) {  // a clock face is round
      QPainterPath round;
      const int side = std::min(box.width(), box.height());
      round.addEllipse(
          QRectF(box.center().x() - side / 2.0 + 0.5, box.center().y() - side / 2.0 + 0.5, side, side));
      p.setClipPath(round, Qt::IntersectClip);
    }
    // True whenever a picture path is set, because the box is non-empty here, even when a
    // placeholder was drawn instead.
    const bool hasPicture = DrawPicture(p, picture, box, role);
    p.restore();
    switch (item) {
      case 0:
        // The face outline is drawn only when no picture was drawn, but the hands are always
        // drawn.
        DrawAnalogClock(p, box, !hasPicture);
        break;
      case 1: {
        // The digital time is 70% of the box height, kept within 6..48 pixels. For example, a
        // 50-pixel box gives 35.
        const int pixels = std::clamp(box.height() * 7 / 10, 6, 48);
        DrawText(p, box, TextStyle{DefaultFont(pixels, true), kTextColor, Qt::AlignHCenter}, kClockText);
        break;
      }
      case 2: {
        // The time takes a third of the width, at most 56 pixels, and the appointment text starts
        // four pixels after it.
        const int split = std::min(box.width() / 3, 56);
        DrawText(p, QRect(box.left(), box.top(), split, box.height()), Style(kFontAppointmentTime),
                 kAppointmentTime);
        DrawText(p, QRect(box.left() + split + 4, box.top(), box.width() - split - 4, box.height()),
                 Style(kFontAppointmentText), kAppointmentText);
        break;
      }
      case 3:
        DrawText(p, box, Style(kFontMissedCalls), kMissedCallsText);
        break;
      case 4:
        DrawBell(p, box);
        break;
      default:
        // The remaining items are drawn as a line along the top of the box when they have no
        // picture.
        if (!hasPicture)
          p.fillRect(QRect(box.topLeft(), QSize(box.width(), std::max(1, box.height()))), kLineColor);
        break;
    }
  }

  static void DrawAnalogClock(QPainter& p, const QRect& box, bool drawFace) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(box.width(), box.height());
    // The largest square centred in the box, shifted by half a pixel; DrawItem's round clip uses
    // the same square.
    const QRectF face(box.center().x() - side / 2.0 + 0.5, box.center().y() - side / 2.0 + 0.5, side, side);
    if (drawFace) {
      p.setPen(QPen(kTextColor, std::max(1.0, side / 40.0)));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(face.adjusted(1, 1, -1, -1));
    }
    const QPointF center = face.center();
    p.setPen(QPen(kTextColor, std::max(1.5, side / 30.0), Qt::SolidLine, Qt::RoundCap));
    // 10:08: the hour hand just past ten, the minute hand near two.
    p.drawLine(center, center + QPointF(-side * 0.22, -side * 0.12));
    p.drawLine(center, center + QPointF(side * 0.25, -side * 0.34));
    p.restore();
  }

  static void DrawBell(QPainter& p, const QRect& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(box.width(), box.height());
    // The bell's square is centred horizontally but starts at the box top, and the clapper is
    // drawn below the dome.
    const QRectF bell(box.center().x() - side / 2 + 0.5, box.top(), side, side);
    QPainterPath path;
    path.moveTo(bell.left() + side * 0.15, bell.top() + side * 0.8);
    path.quadTo(bell.left() + side * 0.25, bell.top() + side * 0.1, bell.center().x(),
                bell.top() + side * 0.1);
    path.quadTo(bell.right() - side * 0.25, bell.top() + side * 0.1, bell.right() - side * 0.15,
                bell.top() + side * 0.8);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kTextColor);
    p.drawPath(path);
    p.drawEllipse(QPointF(bell.center().x(), bell.top() + side * 0.9), side * 0.1, side * 0.1);
    p.restore();
  }

  void DrawTabStrip(QPainter& p) {
    const QRect strip(0, kTabStripTop, kHomeScreenWidth, kTabStripHeight);
    p.fillRect(strip, kTabStripColor);
    DrawPicture(p, settings_.tabBar, strip, L"tab strip");
    std::vector<const TabRecord*> visible;
    // Only enabled tabs get cells, spread out by TabCellRect in settings order.
    for (const TabRecord& tab : settings_.tabs) {
      if (tab.enabled != 0) visible.push_back(&tab);
    }
    const TextStyle label = Style(kFontTabTitle);
    const TextStyle count = Style(kFontUnreadCount);
    bool currentMarked = false;
    for (std::size_t i = 0; i < visible.size(); ++i) {
      const QRect cell = TabCellRect(static_cast<int>(i), static_cast<int>(visible.size()));
      const QString name = Q(visible[i]->name);
      // The preview shows the home tab, so its cell is the current one.
      if (!currentMarked && name.compare(kHomeTitle, Qt::CaseInsensitive) == 0) {
        p.fillRect(cell, kCurrentTabColor);
        currentMarked = true;
      }
      const int icon = std::min(14, cell.width() - 4);
      p.fillRect(QRect(cell.center().x() - icon / 2, cell.top() + 4, icon, icon), QColor(200, 200, 210));
      DrawText(p, QRect(cell.left() + 1, cell.top() + 20, cell.width() - 2, 15), label, name);
      // Tabs whose names mention messages or mail get a sample unread badge just right of the
      // cell's centre, at its top.
      if (name.contains(QStringLiteral("Message"), Qt::CaseInsensitive) ||
          name.contains(QStringLiteral("Mail"), Qt::CaseInsensitive)) {
        const QRect badge(cell.center().x() + 2, cell.top() + 1, 12, 12);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kUnreadBadgeColor);
        p.drawEllipse(badge);
        p.restore();
        DrawText(p, badge, TextStyle{count.font, count.color, Qt::AlignHCenter}, kUnreadCount);
      }
    }
  }

  void DrawSoftkeys(QPainter& p) {
    const QRect bar(0, kSoftkeyBarTop, kHomeScreenWidth, kSoftkeyBarHeight);
    p.fillRect(bar, kSoftkeyBarColor);
    const QFont font = DefaultFont(12, true);
    const int half = kHomeScreenWidth / 2;
    // The left and right softkey labels each take just under half the width.
    DrawText(p, QRect(6, bar.top(), half - 10, bar.height()), TextStyle{font, kTextColor, Qt::AlignLeft},
             Q(settings_.softkeyLabels[0]));
    DrawText(p, QRect(half + 4, bar.top(), half - 10, bar.height()),
             TextStyle{font, kTextColor, Qt::AlignRight}, Q(settings_.softkeyLabels[1]));
  }

  // References into the caller's source, so the Renderer must not outlive it. unresolved_ points
  // at the preview's note list.
  const HomeScreenSource& source_;
  const HomeScreenSettings& settings_;
  std::vector<std::wstring>* unresolved_;
  QStringList families_;
  QString defaultFamily_;
};

}  // namespace

QStringList DeviceFontFamilies() {
  QStringList families;
  for (const fs::path& host : InstalledFontFiles()) {
    for (const QString& family : FamiliesOfFontFile(host)) {
      // Families are merged across files ignoring case, and the first spelling is kept.
      if (!families.contains(family, Qt::CaseInsensitive)) families << family;
    }
  }
  return families;
}

QRect HomeItemRect(const HomeScreenSettings& settings, int item) {
  if (item < 0 || item >= kHomeItemCount || settings.items[static_cast<std::size_t>(item)] == 0) return {};
  std::optional<QRect> box = RectFromProperties(settings.positions, item);
  // An item hidden in the file and shown again gets the reference copy's
  // values, as the Home XML page's store gives them back.
  if (!box) box = RectFromProperties(settings.referencePositions, item);
  // The rectangles are relative to the home area, so they are shifted down by kHomeAreaTop. An
  // empty rectangle means the item has no position.
  if (!box || box->isEmpty()) return {};
  return box->translated(0, kHomeAreaTop);
}

QRect TabCellRect(int index, int count) {
  if (count <= 0 || index < 0 || index >= count) return {};
  // Integer division spreads the remainder. With a width of 240 and 7 tabs, cell 0 spans 0..34 and
  // cell 1 spans 34..68, so the cells touch without gaps.
  const int left = kHomeScreenWidth * index / count;
  const int right = kHomeScreenWidth * (index + 1) / count;
  return QRect(left, kTabStripTop, right - left, kTabStripHeight);
}

HomeScreenPreview RenderHomeScreen(const HomeScreenSource& source, int scale) {
  HomeScreenPreview preview;
  // An out-of-range scale gives an empty preview, with a null image and no notes.
  if (scale < 1 || scale > kMaxPreviewScale) return preview;
  preview.image = QImage(kHomeScreenWidth * scale, kHomeScreenHeight * scale, QImage::Format_RGB32);
  preview.image.fill(Qt::black);
  QPainter painter(&preview.image);
  // All drawing uses screen coordinates, and the painter's scale maps them onto the larger image.
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Renderer(source, &preview.unresolved).Draw(painter);
  return preview;
}

Result RenderDevicePreviewJpeg(std::string* jpeg) {
  HomeScreenSource source;
  // A failure to read the device settings is passed back unchanged.
  if (Result read = ReadDeviceHomeScreen(&source); !read) return read;
  const HomeScreenPreview preview = RenderHomeScreen(source, 1);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // A null image, a buffer that will not open or a failed JPEG encoding all give the same message,
  // and jpeg is written only on success.
  if (preview.image.isNull() || !buffer.open(QIODevice::WriteOnly) ||
      !preview.image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 90))
    return Result::Failed(L"cannot draw the home screen as a JPEG preview picture");
  jpeg->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return Result::Ok();
}

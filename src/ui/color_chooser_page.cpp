/*
 * Lets the user pick a colour with three 0 to 255 sliders or a list of basic colours, shown live
 * on a swatch and as "r,g,b" text. The page's red_, green_ and blue_ fields hold the colour: the
 * slider and list handlers write them, and Refresh pushes them back to the sliders, swatch and
 * text. Nothing is shown until initialisation has found all six controls.
 */
#include "ui/color_chooser_page.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <array>

#include "ui/color_button.h"
#include "ui/modal_page_runner.h"

namespace {

constexpr int kSampleId = 1062;
constexpr int kRedId = 1063;
constexpr int kGreenId = 1064;
constexpr int kBlueId = 1065;
constexpr int kTextId = 1067;
constexpr int kBasicColorsId = 1068;

struct BasicColor {
  const char* name;
  int red, green, blue;
};

// The names are only marked for translation here; tr() translates them when the list is filled and
// again when matching.
constexpr std::array<BasicColor, 8> kBasicColors{{
    {QT_TRANSLATE_NOOP("CColorChooserPage", "White"), 255, 255, 255},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Black"), 0, 0, 0},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Red"), 255, 0, 0},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Green"), 0, 255, 0},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Blue"), 0, 0, 255},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Yellow"), 255, 255, 0},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Cyan"), 0, 255, 255},
    {QT_TRANSLATE_NOOP("CColorChooserPage", "Fuschia"), 255, 0, 255},
}};

int ClampPart(int value) { return std::clamp(value, 0, 255); }

}  // namespace

// The owner is kept as the parent of the modal run in DoModal.
CColorChooserPage::CColorChooserPage(QWidget* owner)
    : CScrollingPage(IDD_COLOR_CHOOSER, 0, IDS_COLOR_CHOOSER_TITLE, true), owner_(owner) {}

int CColorChooserPage::DoModal() { return RunPageModally(*this, owner_); }

void CColorChooserPage::OnInitDialog() {
  CScrollingPage::OnInitDialog();
  redSlider_ = GetControlAs<QSlider>(kRedId);
  greenSlider_ = GetControlAs<QSlider>(kGreenId);
  blueSlider_ = GetControlAs<QSlider>(kBlueId);
  colorText_ = GetControlAs<QLabel>(kTextId);
  sample_ = GetControlAs<CColorButton>(kSampleId);
  basicColors_ = GetControlAs<QComboBox>(kBasicColorsId);
  // If any control is missing, initialised_ stays false and Refresh does nothing, though SetColor
  // and GetColor still work on the fields.
  if (!redSlider_ || !greenSlider_ || !blueSlider_ || !colorText_ || !sample_ || !basicColors_) return;

  // Filling and selecting "White" here must not change the colour: the
  // handlers are connected afterwards.
  for (const BasicColor& color : kBasicColors) basicColors_->addItem(tr(color.name));
  basicColors_->setCurrentIndex(0);
  for (QSlider* slider : {redSlider_, greenSlider_, blueSlider_}) {
    slider->setRange(0, 255);
    connect(slider, &QSlider::valueChanged, this, &CColorChooserPage::OnSliderChanged);
  }
  // activated fires only on a user choice, never on setCurrentIndex.
  connect(basicColors_, &QComboBox::activated, this, &CColorChooserPage::OnBasicColorChosen);
  initialised_ = true;
  // Shows any colour set by SetColor before the dialog opened.
  Refresh();
}

void CColorChooserPage::Refresh() {
  if (!initialised_) return;
  {
    // Moving the sliders one by one must not read the others half-updated.
    const QSignalBlocker red(redSlider_);
    const QSignalBlocker green(greenSlider_);
    const QSignalBlocker blue(blueSlider_);
    redSlider_->setValue(red_);
    greenSlider_->setValue(green_);
    blueSlider_->setValue(blue_);
  }
  // The swatch clamps again, but the values are already within 0 to 255.
  sample_->SetColor(red_, green_, blue_);
  // Red 255, green 0 and blue 128 show as "255,0,128".
  colorText_->setText(QString::asprintf("%d,%d,%d", red_, green_, blue_));
}

void CColorChooserPage::SetColor(int red, int green, int blue) {
  red_ = ClampPart(red);
  green_ = ClampPart(green);
  blue_ = ClampPart(blue);
  Refresh();
}

void CColorChooserPage::GetColor(int& red, int& green, int& blue) const {
  red = red_;
  green = green_;
  blue = blue_;
}

void CColorChooserPage::OnSliderChanged() {
  // All three sliders are read, whichever one moved; Refresh then writes them back with their
  // signals blocked, so this handler does not run again.
  blue_ = ClampPart(blueSlider_->value());
  green_ = ClampPart(greenSlider_->value());
  red_ = ClampPart(redSlider_->value());
  Refresh();
}

void CColorChooserPage::OnBasicColorChosen() {
  // The colour is found by its displayed text, compared without case against each translated name;
  // an unmatched name changes nothing.
  if (basicColors_->currentIndex() < 0) return;
  const QString name = basicColors_->currentText();
  for (const BasicColor& color : kBasicColors) {
    if (name.compare(tr(color.name), Qt::CaseInsensitive) == 0) {
      red_ = color.red;
      green_ = color.green;
      blue_ = color.blue;
      Refresh();
      return;
    }
  }
}

Result CColorChooserPage::OnOK() {
  // OK ends the dialog with 1 and Cancel with 2; GetColor returns the current fields either way.
  EndDialog(1);
  return Result::Ok();
}

void CColorChooserPage::OnCancel() { EndDialog(2); }

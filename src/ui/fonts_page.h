#pragma once
// The "Fonts" page: the face, size, style, colour and alignment of the home
// screen's 17 text purposes, or their default state. Edits stay in memory
// until the page's OK handling stores all records.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "editors/font_settings.h"
#include "ui/scrolling_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class CColorButton;

// Selects the first entry whose text begins with text, ignoring case,
// searching from the second entry to the end and then the first. Without a
// match the selection stays. Returns whether an entry was selected.
bool SelectComboEntryByPrefix(QComboBox& list, const QString& text);

// The families of the font files in the device's Windows folder, each once.
QStringList ListDeviceFontFamilies();

class CFontsPage : public CScrollingPage {
  Q_OBJECT
 public:
  // Runs a colour chooser over owner, starting from red, green, blue. Returns
  // the chooser's result and, when it is 1, the chosen colour in the three.
  using ColorChooserRunner = std::function<int(QWidget* owner, int& red, int& green, int& blue)>;

  CFontsPage();

  Result OnOK() override;
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kDevice; }
  // The 17 records decide, not the controls, which show one purpose only.
  bool HasUnsavedChanges() const override;
  void MarkSaved() override;
  void OverlayPendingEdits(HomeScreenSettings* settings) const override;

  // Replaces the real chooser (tests script its answer through this).
  void SetColorChooserRunner(ColorChooserRunner runner) { runChooser_ = std::move(runner); }

  // The record of the purpose selected in 1053; null when none is selected.
  FontRecord* FindCurrentRecord();
  const std::vector<FontRecord>& Records() const { return records_; }

 protected:
  void OnInitDialog() override;

 private:
  void ShowSelectedRecord();
  void ShowWholePurposeNames();
  void ApplyDefaultState();
  // The selected record, made non-default and marked as edited; null when none.
  FontRecord* BeginEdit();
  void OnBoldClicked();
  void OnItalicClicked();
  void OnAlignmentChosen();
  void OnSizeChosen();
  void OnFaceChosen();
  void OnSwatchClicked();
  void OnDefaultClicked();
  void OnSetAllDefault();

  QComboBox* purposeList_ = nullptr;     // 1053
  QComboBox* faceList_ = nullptr;        // 1054
  QComboBox* sizeList_ = nullptr;        // 1055
  QCheckBox* boldBox_ = nullptr;         // 1056
  QCheckBox* italicBox_ = nullptr;       // 1057
  CColorButton* swatch_ = nullptr;       // 1052
  QComboBox* alignmentList_ = nullptr;   // 1058
  QCheckBox* defaultBox_ = nullptr;      // 1059
  QLineEdit* preview_ = nullptr;         // 1061
  QPushButton* setAllButton_ = nullptr;  // 1060
  std::vector<FontRecord> records_;
  std::vector<FontRecord> savedRecords_;
  ColorChooserRunner runChooser_;
};

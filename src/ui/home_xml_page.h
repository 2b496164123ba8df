#pragma once
// The Home XML page: shows or hides the eight items of the home tab.

#include <array>

#include "editors/widget_visibility.h"
#include "ui/scrolling_page.h"

class QCheckBox;

using HomeItemFlags = std::array<unsigned char, kHomeItemCount>;

class CHomeXmlPage : public CScrollingPage {
  Q_OBJECT
 public:
  CHomeXmlPage();

  const HomeItemFlags& LoadedFlags() const { return loaded_; }

  Result OnOK() override;
  ApplyTarget ApplyWrites() const override { return ApplyTarget::kWorkingCopy; }
  void OverlayPendingEdits(HomeScreenSettings* settings) const override;

 protected:
  void OnInitDialog() override;

 private:
  // Every item counts as shown until the live file says otherwise.
  HomeItemFlags loaded_ = {1, 1, 1, 1, 1, 1, 1, 1};
  // In the order of the flags.
  std::array<QCheckBox*, kHomeItemCount> boxes_{};
};

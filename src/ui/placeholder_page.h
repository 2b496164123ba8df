#pragma once
// A page that has its frame and template controls but no behaviour yet.

#include <memory>

#include "ui/scrolling_page.h"

class CPlaceholderPage : public CScrollingPage {
  Q_OBJECT
 public:
  CPlaceholderPage(int templateId, int captionId, int titleId)
      : CScrollingPage(templateId, captionId, titleId, false) {}
};

inline std::unique_ptr<CScrollingPage> MakePlaceholderPage(int templateId, int captionId, int titleId) {
  return std::make_unique<CPlaceholderPage>(templateId, captionId, titleId);
}

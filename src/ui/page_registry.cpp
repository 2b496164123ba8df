/*
 * Builds each page in the order the sheet shows it and hands ownership to the caller. Reordering
 * these pushes reorders the tabs and the numbered file names the renderer gives each page.
 */
#include "ui/page_registry.h"

#include "ui/about_page.h"
#include "ui/fonts_page.h"
#include "ui/home_reg_page.h"
#include "ui/home_xml_page.h"
#include "ui/launcher_page.h"
#include "ui/restore_page.h"
#include "ui/softkeys_page.h"
#include "ui/tabs_page.h"
#include "ui/themes_page.h"

std::vector<std::unique_ptr<CScrollingPage>> CreateSheetPages() {
  std::vector<std::unique_ptr<CScrollingPage>> pages;
  // In sheet order; the sheet takes them.
  pages.push_back(std::make_unique<CThemesPage>());
  pages.push_back(std::make_unique<CFontsPage>());
  pages.push_back(std::make_unique<CSoftkeysPage>());
  pages.push_back(std::make_unique<CHomeRegPage>());
  pages.push_back(std::make_unique<CTabsPage>());
  pages.push_back(std::make_unique<CHomeXmlPage>());
  pages.push_back(std::make_unique<CLauncherPage>());
  pages.push_back(std::make_unique<CRestorePage>());
  pages.push_back(std::make_unique<CAboutPage>());
  return pages;
}

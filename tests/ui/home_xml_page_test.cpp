/*
 * Tests the home-items page against settings files written to a test device: the live file decides
 * which check boxes start checked, Apply writes the boxes back to the working copy, and OK commits
 * it to the live file. Each test writes the files before building the PageSheet, because the page
 * reads them when it is built. Choices that end where they began must leave the live file alone
 * and start no transaction.
 */
#include "ui/home_xml_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <string>

#include "page_sheet_run.h"
#include "support/test_device.h"

namespace {

using namespace page_run;

// One position property per item, in flag order, "-1,-1" for a hidden one;
// a shown item stands at (flag, flag * 10).
std::string HomeXml(const HomeItemFlags& shown) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CorvaneHome>\n    <WidgetProperty>\n"
      "        <HomeWidget>\n";
  // Each item's wide key is narrowed one character at a time and framed as IDHOMEWG_<key>_POS;
  // item 3 shown, for example, gets the value "3,30".
  for (int i = 0; i < kHomeItemCount; ++i) {
    std::string key;
    for (const wchar_t* k = kHomeItems[static_cast<std::size_t>(i)].key; *k; ++k)
      key += static_cast<char>(*k);
    const std::string value = shown[static_cast<std::size_t>(i)]
                                  ? std::to_string(i) + "," + std::to_string(i * 10)
                                  : std::string("-1,-1");
    xml += "            <Property name=\"IDHOMEWG_" + key + "_POS\" value=\"" + value + "\"/>\n";
  }
  xml += "        </HomeWidget>\n    </WidgetProperty>\n</CorvaneHome>\n";
  return xml;
}

constexpr HomeItemFlags kAllShown = {1, 1, 1, 1, 1, 1, 1, 1};

HomeItemFlags AllShownBut(int hidden) {
  HomeItemFlags flags = kAllShown;
  flags[static_cast<std::size_t>(hidden)] = 0;
  return flags;
}

// Each item has its own check box, both when the page shows the file and when
// it writes the boxes back.
TEST(HomeXmlPage, EachItemIsTiedToItsOwnCheckBox) {
  struct Item {
    int flag;
    int checkBox;
    const char* caption;
  };
  // Check box ids do not follow flag order: Calendar (flag 2) is 1023 and Missed Calls (flag 3) is
  // 1022, so a page that paired boxes with items by position would fail here.
  const Item items[] = {
      {0, 1020, "Enable Analog Clock"}, {1, 1021, "Enable Digital Clock"}, {2, 1023, "Enable Calendar"},
      {3, 1022, "Enable Missed Calls"}, {4, 1024, "Enable Alarm Status"},  {5, 1025, "Enable Line 1"},
      {6, 1026, "Enable Line 2"},       {7, 1027, "Enable Line 3"},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.caption);
    TestDevice device;
    device.WriteFile(kLiveSettings, HomeXml(AllShownBut(item.flag)));
    device.WriteFile(kBackupSettings, HomeXml(kAllShown));
    PageSheet<CHomeXmlPage> sheet;
    for (const Item& other : items) {
      const QCheckBox* box = sheet.Control<QCheckBox>(other.checkBox);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text().remove(QLatin1Char('&')), other.caption);  // without its Alt letter
      EXPECT_EQ(box->isChecked(), other.flag != item.flag) << other.caption;
    }

    // Show this item again and hide the next one.
    const Item& next = items[(item.flag + 1) % kHomeItemCount];
    // Re-checks the hidden item and unchecks the next one; for the last item, flag 7, the next one
    // wraps to flag 0.
    sheet.Control<QCheckBox>(item.checkBox)->click();
    sheet.Control<QCheckBox>(next.checkBox)->click();
    sheet.Apply();
    // The live file holds -1,-1 for the re-shown item, so its expected position (flag, flag * 10)
    // can only come from the backup copy, which shows every item.
    EXPECT_EQ(device.ReadFile(kWorkingSettings), HomeXml(AllShownBut(next.flag)));
  }
}

TEST(HomeXmlPage, HidingLineTwoReachesTheLiveFile) {
  TestDevice device;
  device.WriteFile(kLiveSettings, kSampleSettingsXml);
  device.WriteFile(kBackupSettings, kSampleSettingsXml);
  PageSheet<CHomeXmlPage> sheet;
  sheet.Control<QCheckBox>(1026)->setChecked(false);
  sheet.FinishWithOk();

  std::string expected = kSampleSettingsXml;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"0,200,240,220", "-1,-1,-1,-1"}, {"\"0,200\"", "\"-1,-1\""}}) {
    const auto at = expected.find(from);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, from.size(), to);
  }
  EXPECT_EQ(device.ReadFile(kLiveSettings), expected);
  EXPECT_FALSE(device.Exists(kWorkingSettings));
}

TEST(HomeXmlPage, OkWithoutAChangeStartsNoTransaction) {
  TestDevice device;
  // The reference copy differs, so a write would show.
  const std::string live = HomeXml({1, 0, 1, 1, 0, 1, 1, 1});
  device.WriteFile(kLiveSettings, live);
  device.WriteFile(kBackupSettings, HomeXml(kAllShown));
  PageSheet<CHomeXmlPage> sheet;
  // Unchecked and checked again is no change.
  sheet.Control<QCheckBox>(1020)->click();
  sheet.Control<QCheckBox>(1020)->click();
  sheet.Apply();
  sheet.FinishWithOk();
  // No broadcast, no working copy and no open edit: unchanged boxes must not begin an edit
  // transaction at all.
  EXPECT_EQ(device.Services().broadcasts, 0);
  EXPECT_FALSE(device.Exists(kWorkingSettings));
  EXPECT_FALSE(IsEditOpen());
  EXPECT_EQ(device.ReadFile(kLiveSettings), live);
}

}  // namespace

#include "ui/TestConfigPage.h"

namespace ostrel {

CTestCfgPage::CTestCfgPage(CZelkCfgSheet& sheet) : SheetPage(sheet, "testConfigPage") {}

}  // namespace ostrel

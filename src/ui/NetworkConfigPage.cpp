#include "ui/NetworkConfigPage.h"

namespace ostrel {

CZelkCfgPage::CZelkCfgPage(CZelkCfgSheet& sheet) : SheetPage(sheet, "networkConfigPage") {}

}  // namespace ostrel

#include "ui/ConnectPage.h"

namespace ostrel {

CZelkConnectPage::CZelkConnectPage(CZelkCfgSheet& sheet) : SheetPage(sheet, "connectPage") {}

}  // namespace ostrel

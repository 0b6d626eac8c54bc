#include "ui/StatusPage.h"

namespace ostrel {

CZelkStatusPage::CZelkStatusPage(CZelkCfgSheet& sheet) : SheetPage(sheet, "statusPage") {}

}  // namespace ostrel

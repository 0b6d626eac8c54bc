#include "ui/FirmwarePage.h"

namespace ostrel {

CFirmwarePage::CFirmwarePage(CZelkCfgSheet& sheet) : SheetPage(sheet, "firmwarePage") {}

}  // namespace ostrel

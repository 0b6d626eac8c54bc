#pragma once

#include "ui/SheetPage.h"

namespace ostrel {

class CFirmwarePage : public SheetPage {
    Q_OBJECT
  public:
    explicit CFirmwarePage(CZelkCfgSheet& sheet);
};

}  // namespace ostrel

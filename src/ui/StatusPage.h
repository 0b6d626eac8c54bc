#pragma once

#include "ui/SheetPage.h"

namespace ostrel {

class CZelkStatusPage : public SheetPage {
    Q_OBJECT
  public:
    explicit CZelkStatusPage(CZelkCfgSheet& sheet);
};

}  // namespace ostrel

#pragma once

#include "ui/SheetPage.h"

namespace ostrel {

class CTestCfgPage : public SheetPage {
    Q_OBJECT
  public:
    explicit CTestCfgPage(CZelkCfgSheet& sheet);
};

}  // namespace ostrel

#pragma once

#include "ui/SheetPage.h"

namespace ostrel {

class CZelkCfgPage : public SheetPage {
    Q_OBJECT
  public:
    explicit CZelkCfgPage(CZelkCfgSheet& sheet);
};

}  // namespace ostrel

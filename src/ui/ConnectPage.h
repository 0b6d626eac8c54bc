#pragma once

#include "ui/SheetPage.h"

namespace ostrel {

class CZelkConnectPage : public SheetPage {
    Q_OBJECT
  public:
    explicit CZelkConnectPage(CZelkCfgSheet& sheet);
};

}  // namespace ostrel

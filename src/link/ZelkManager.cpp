/*
 * Builds the link around its transports, clock and prompter, and closes any socket still open when
 * it is destroyed.
 */
#include "link/ZelkManager.h"

#include "platform/ProgramFolder.h"

namespace ostrel {

CZelkManager::CZelkManager(TransportFactory& transports, Clock& clock, Prompter& prompter)
    : ProgramFolder(RunningProgramFolder()),
      transports_(transports),
      clock_(clock),
      prompter_(prompter) {
    // Windows timed from LastSendTick count from construction until the first send.
    LastSendTick = clock_.Tick();
}

CZelkManager::~CZelkManager() {
    CloseSocket();
}

}  // namespace ostrel

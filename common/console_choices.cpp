/*
 * Decides on the wait for Enter; an attachedProcesses of 0 gives false.
 */
#include "common/console_choices.h"

namespace kvref {

bool WaitsForEnterAtEnd(const ConsoleAtStart& console) {
  return console.inputIsConsole && console.outputIsConsole && console.attachedProcesses == 1 &&
         !console.onForeignTerminal;
}

}  // namespace kvref

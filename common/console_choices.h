// What the program does with its console, decided from what the system
// says about it. The system is asked in platform_*.cpp; the decision sits
// here, apart from the asking, so that it can be tried with any answers
// on every system.
#ifndef KVREF_COMMON_CONSOLE_CHOICES_H_
#define KVREF_COMMON_CONSOLE_CHOICES_H_

namespace kvref {

// What the system says about the console as the program starts.
struct ConsoleAtStart {
  bool inputIsConsole = false;   // standard input reads typed keys from it
  bool outputIsConsole = false;  // standard output writes to it
  // The processes attached to the console, this one included; 0 when
  // there is no console or the system cannot tell.
  unsigned attachedProcesses = 0;
  // The console stands for a terminal of another system (Wine's console
  // on a Unix terminal), which outlives the program whatever started it.
  bool onForeignTerminal = false;
};

// Whether the program waits for Enter before it ends, so that the result
// can be read before the window closes: only when its console was made for
// it alone (started by a double-click, the console closing with it) and it
// reads and writes that console. Never when a shell (cmd, PowerShell, any
// other) shares the console, which stays open and whose next command the
// wait would take.
bool WaitsForEnterAtEnd(const ConsoleAtStart& console);

}  // namespace kvref

#endif  // KVREF_COMMON_CONSOLE_CHOICES_H_

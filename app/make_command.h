// `kvref make`: the two databases for each of many photographs, without
// the dialogue, in parallel.
#ifndef KVREF_APP_MAKE_COMMAND_H_
#define KVREF_APP_MAKE_COMMAND_H_

#include <string>
#include <vector>

// Runs `kvref make` with the words after "make". Returns the exit status.
int MakeCommand(const std::vector<std::string>& args);

#endif  // KVREF_APP_MAKE_COMMAND_H_

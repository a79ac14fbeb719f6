// A private temporary directory: one that only this user may read, named
// vardex-<pid>-<random> so that what a killed run left can be found and
// removed by the next one.
#pragma once

#include <string>

namespace vardex::tools {

// A new directory named vardex-<pid>-<random> under parent that only this
// user may read; empty when none could be made.
std::string MakePrivateDirectory(const std::string &parent);

// Removes the directories vardex-<pid>-* under parent that belong to this
// user and whose process no longer runs (a run killed before it could clean
// up). Anything else, and a name that is a link, is left alone.
void RemoveAbandonedDirectories(const std::string &parent);

// This process's id: files in a private directory carry it in their names.
unsigned long ProcessId();

// ---- each OS backend's own ----
// Whether a process with this id runs (one of another user's counts).
bool ProcessRuns(unsigned long pid);
// A directory, not a link to one, that this user owns.
bool IsOwnDirectory(const std::string &path);

}  // namespace vardex::tools

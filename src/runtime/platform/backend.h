// Between the OS-independent part of the platform layer (platform_shared.cpp)
// and each OS backend. Not for use outside src/runtime/platform/.
#pragma once

#include <string>

namespace vardex::platform {

// ---- written once, used by the backends ----------------------------------------
// Malformed UTF-8 made valid: one U+FFFD per bad sequence, the same on every OS.
std::string ValidUtf8(const char *src);
// An error text cut to fit the caller's 1024-character field (1023 bytes and the
// NUL), at a UTF-8 character boundary.
std::string FitErrorField(std::string text);
// RunModuleHooks where the module is a program or a shared object: start at once,
// stop when static objects are destroyed.
void RunModuleHooksNow(void (*start)(), void (*stop)());

// ---- each backend's own -----------------------------------------------------------
// What a notification does when no handler is set: the answer (kAnswerOk or
// kAnswerCancel). Never throws.
int DefaultNotify(const wchar_t *text, const wchar_t *caption, unsigned style);
// Where trace text goes when no handler is set. Never throws.
void DefaultTrace(const wchar_t *text);

}  // namespace vardex::platform

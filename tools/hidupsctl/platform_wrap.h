// How a session sees the core's calls of the platform: the linker sends them
// through the session's __wrap_NAME procedures (ld --wrap, set up by
// hidupsctl_wrap_platform in cmake/tools.cmake), which do their part and
// pass each call on to the platform's own procedure, __real_NAME.
#pragma once

#include "transport/platform/hid_platform.h"

// Symbol names as the linker sees them: 32-bit Windows puts '_' before C names.
#define SYMBOL_TEXT(text) #text
#define SYMBOL_PREFIX(prefix) SYMBOL_TEXT(prefix)
#define PLATFORM_OWN(name) asm(SYMBOL_PREFIX(__USER_LABEL_PREFIX__) "__real_" #name)
#define WRAPPED(name) asm(SYMBOL_PREFIX(__USER_LABEL_PREFIX__) "__wrap_" #name)

// The version hidupsctl tells: the project's, from the build.
#pragma once

constexpr const char* HIDUPSCTL_VERSION = HIDUPS_VERSION;

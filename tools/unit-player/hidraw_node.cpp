#include "hidraw_node.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {

constexpr char UNIQ_KEY[] = "HID_UNIQ=";

bool ueventHasUniq(const char* ueventPath, const char* uniq) {
    std::FILE* file = std::fopen(ueventPath, "re");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        found = std::strncmp(line, UNIQ_KEY, sizeof UNIQ_KEY - 1) == 0 &&
                std::strcmp(line + sizeof UNIQ_KEY - 1, uniq) == 0;
    }
    std::fclose(file);
    return found;
}

}  // namespace

bool findHidrawNode(const char* uniq, char* path, std::size_t size) {
    DIR* dir = opendir("/sys/class/hidraw");
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    for (dirent* entry = readdir(dir); !found && entry != nullptr; entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "hidraw", 6) != 0) {
            continue;
        }
        char uevent[300];
        std::snprintf(uevent, sizeof uevent, "/sys/class/hidraw/%s/device/uevent", entry->d_name);
        if (ueventHasUniq(uevent, uniq)) {
            std::snprintf(path, size, "/dev/%s", entry->d_name);
            found = access(path, F_OK) == 0;
        }
    }
    closedir(dir);
    return found;
}

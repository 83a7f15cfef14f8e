// Shared by the fuzz targets that go through a file: the one scratch file
// of the process (in /dev/shm when it can be written), removed when the run
// ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace fuzzfile {

struct ScratchFile {
    std::string path;
    explicit ScratchFile(const char *stem)
    {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/" + stem + std::to_string(getpid());
    }
    ~ScratchFile() { std::remove(path.c_str()); }
};

// The scratch file's path; the stem names it on the first call.
inline const std::string &scratch_path(const char *stem)
{
    static const ScratchFile file(stem);
    return file.path;
}

} // namespace fuzzfile

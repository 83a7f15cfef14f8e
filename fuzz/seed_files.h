// Shared by the seed makers: the folder named by argv[1] and the seed files
// written into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace seeds {

// The folder argument; without one, a usage line names the program and
// the answer is null.
inline const char *folder(int argc, char **argv, const char *what = "folder")
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], what);
        return nullptr;
    }
    return argv[1];
}

// Writes the bytes as the file `name` in the folder dir; true when the
// file was written whole.
inline bool write(const std::string &dir, const std::string &name, const uint8_t *data, size_t size)
{
    const std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
}

inline bool write(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes)
{
    return write(dir, name, bytes.data(), bytes.size());
}

// The same with the bytes of head (selector or length bytes) in front.
inline bool write(const std::string &dir, const std::string &name, const std::vector<uint8_t> &head,
                  const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> bytes(head);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return write(dir, name, bytes);
}

// The seed file "seed_<index>".
inline bool write(const std::string &dir, int index, const std::vector<uint8_t> &bytes)
{
    return write(dir, "seed_" + std::to_string(index), bytes);
}

inline bool write(const std::string &dir, int index, const std::vector<uint8_t> &head,
                  const std::vector<uint8_t> &body)
{
    return write(dir, "seed_" + std::to_string(index), head, body);
}

} // namespace seeds

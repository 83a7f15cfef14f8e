// Shared by the record-interface fuzz target and its seed maker: the
// input layout (one selector byte, with kScript two scripts, then the
// bytes of a ZARKFILE), the passwords a selector names and the steps of
// the scripts.
//
// With kScript the selector is followed by E, E bytes of the exit script,
// P, P bytes of the position script (a script cut short by the end of the
// input is shorter). A nonempty exit script binds the read exit exd20 of
// the target, which answers each physical record with the script's next
// step and, once the script is used up, 0:
//
//   bits 0-2  the answer: 0-2 take the record (0), 3 skip it (4), 4-5
//             insert a record in front of it (8), 6 end the file (12),
//             7 fail (16)
//   bits 3-4  with 8, the record inserted: 0 the current one, 1 the one
//             before it, 2 the first one the exit saw, 3 none (a null
//             record with bit 5, else the length -1)
//   bit 5     with 8 and a source, the length is taken from the next two
//             script bytes (big-endian; past the source's end the record
//             holds zeros) instead of the source's own
//
// Each byte of the position script plans the next zrkpos: bits 0-5 the
// number of zrkget calls before it, bit 6 the header getters before those
// reads, bit 7 the header getters right after the zrkpos. With a nonempty
// position script the getters run only where it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrk_fuzz {

// Selector bits.
constexpr uint8_t kPassword = 0x01;     // zrkpwd after the open
constexpr uint8_t kOtherPassword = 0x02; // ... with a password that is not the writer's
constexpr uint8_t kListing = 0x04;      // show level 2 (the trailers' counts relaxed)
constexpr uint8_t kSmallBuffer = 0x08;  // zrkget into 40 bytes
constexpr uint8_t kSkipMembers = 0x10;  // zrkpos over every second member
constexpr uint8_t kUserHeaderFirst = 0x20; // zrkguh before the password
constexpr uint8_t kElements = 0x40;     // list the elements with zrkrdblh instead
constexpr uint8_t kScript = 0x80;       // the exit and position scripts follow

inline const char *password(uint8_t selector)
{
    return (selector & kOtherPassword) != 0 ? "not the password" : "fuzz pass";
}

// Exit script steps.
constexpr uint8_t kTake = 0;
constexpr uint8_t kSkip = 3;
constexpr uint8_t kInsert = 4;
constexpr uint8_t kEnd = 6;
constexpr uint8_t kFail = 7;
constexpr uint8_t kFromCurrent = 0 << 3;
constexpr uint8_t kFromPrevious = 1 << 3;
constexpr uint8_t kFromFirst = 2 << 3;
constexpr uint8_t kFromNowhere = 3 << 3;
constexpr uint8_t kGivenLength = 0x20;

// The answer a step gives.
inline int32_t answer_of(uint8_t step)
{
    static constexpr int32_t answers[8] = {0, 0, 0, 4, 8, 8, 12, 16};
    return answers[step & 7];
}

// Position script steps.
constexpr uint8_t kHeadersBefore = 0x40;
constexpr uint8_t kHeadersAfter = 0x80;

// A script: its bytes, taken one at a time; -1 once used up.
struct Script {
    const uint8_t *bytes = nullptr;
    size_t size = 0, next = 0;
    int take() { return next < size ? bytes[next++] : -1; }
    bool empty() const { return size == 0; }
};

// The parts of an input.
struct Input {
    uint8_t selector = 0;
    Script exit, position;
    const uint8_t *file = nullptr;
    size_t file_size = 0;
};

inline Input split(const uint8_t *data, size_t size)
{
    Input in;
    in.selector = data[0];
    size_t at = 1;
    if ((in.selector & kScript) != 0) {
        for (Script *s : {&in.exit, &in.position}) {
            const size_t want = at < size ? data[at] : 0;
            at = at < size ? at + 1 : size;
            s->bytes = data + at;
            s->size = want < size - at ? want : size - at;
            at += s->size;
        }
    }
    in.file = data + at;
    in.file_size = size - at;
    return in;
}

// The bytes in front of a file for the selector and the two scripts.
inline std::vector<uint8_t> head(uint8_t selector, const std::vector<uint8_t> &exit,
                                 const std::vector<uint8_t> &position)
{
    std::vector<uint8_t> out = {static_cast<uint8_t>(selector | kScript), static_cast<uint8_t>(exit.size())};
    out.insert(out.end(), exit.begin(), exit.end());
    out.push_back(static_cast<uint8_t>(position.size()));
    out.insert(out.end(), position.begin(), position.end());
    return out;
}

} // namespace zrk_fuzz

// The calling order of the record interface: which call a handle accepts
// in which ZrkState, the state it moves to, and the code of a refusal.
// One table drives every call's state test.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <cstdint>

#include "zrkmod.h"

namespace zark::zrk {

enum class Call : uint8_t { Opd, Opf, Phd, Puh, Put, Flu, Cls, Ghd, Guh, Get, Pos, Pwd, Count };

// Which column of the table a handle uses.
enum class Context : uint8_t { Read, WriteNoHeaders, WriteHeaders, WriteSections, Update, Count };

constexpr int16_t kUnchanged = -1;

struct StateRule {
    uint16_t accept = 0;        // bit s: accepted in state s
    uint16_t keep = 0;          // bit s: accepted in state s and the state stays
    int16_t next = kUnchanged;  // state after an accepted call (unless kept)
    int32_t refusal = 0;        // code of a refusal
    bool needs_password = false; // refused while a SecurityKind has no password
};

constexpr uint16_t states(std::initializer_list<int> list)
{
    uint16_t m = 0;
    for (int s : list) m = static_cast<uint16_t>(m | (1u << s));
    return m;
}

constexpr std::size_t kCalls = static_cast<std::size_t>(Call::Count);
constexpr std::size_t kContexts = static_cast<std::size_t>(Context::Count);
using StateTable = std::array<std::array<StateRule, kContexts>, kCalls>;

constexpr StateTable make_state_table()
{
    StateTable t{};
    auto all = [&](Call c, StateRule r) {
        for (auto &cell : t[static_cast<std::size_t>(c)]) cell = r;
    };
    auto set = [&](Call c, Context x, StateRule r) {
        t[static_cast<std::size_t>(c)][static_cast<std::size_t>(x)] = r;
    };
    auto writes = [&](Call c, StateRule r) {
        set(c, Context::WriteNoHeaders, r);
        set(c, Context::WriteHeaders, r);
        set(c, Context::WriteSections, r);
    };

    all(Call::Opd, {states({0}), 0, 1, ZRK_RC_STATE_OPD});
    all(Call::Opf, {states({1}), 0, 2, ZRK_RC_STATE_OPF});

    all(Call::Phd, {0, 0, kUnchanged, -1}); // not write mode: -1
    writes(Call::Phd, {states({2, 10}), 0, 3, ZRK_RC_STATE_PHD, true});

    all(Call::Puh, {0, 0, kUnchanged, ZRK_RC_STATE_PUH});
    writes(Call::Puh, {states({3}), 0, 5, ZRK_RC_STATE_PUH});

    // Records put after a flush stay with the file just flushed: the state
    // stays 10 and the next zrkphd or zrkcls writes them.
    all(Call::Put, {0, 0, kUnchanged, ZRK_RC_STATE_PUT});
    set(Call::Put, Context::WriteNoHeaders, {states({2, 3, 5, 7, 10}), states({10}), 7, ZRK_RC_STATE_PUT});
    set(Call::Put, Context::WriteHeaders, {states({3, 5, 7, 10}), states({10}), 7, ZRK_RC_STATE_PUT});
    set(Call::Put, Context::WriteSections, {states({5, 7, 10}), states({10}), 7, ZRK_RC_STATE_PUT});

    all(Call::Flu, {0, 0, kUnchanged, ZRK_RC_STATE_FLU});
    set(Call::Flu, Context::Read, {states({8, 10}), 0, 10, ZRK_RC_STATE_FLU});
    set(Call::Flu, Context::WriteNoHeaders, {states({3, 5, 7, 10}), 0, 10, ZRK_RC_STATE_FLU});
    set(Call::Flu, Context::WriteHeaders, {states({3, 5, 7}), 0, 10, ZRK_RC_STATE_FLU});
    set(Call::Flu, Context::WriteSections, {states({5, 7}), 0, 10, ZRK_RC_STATE_FLU});

    all(Call::Cls, {states({6, 9, 10}), 0, kUnchanged, ZRK_RC_STATE_CLS});

    all(Call::Ghd, {0, 0, kUnchanged, ZRK_RC_STATE_GHD});
    set(Call::Ghd, Context::Read, {states({2, 6, 8, 9, 10}), 0, 4, ZRK_RC_STATE_GHD});
    all(Call::Guh, {0, 0, kUnchanged, ZRK_RC_STATE_GUH});
    set(Call::Guh, Context::Read, {states({2, 4, 8, 9}), 0, 6, ZRK_RC_STATE_GUH});
    all(Call::Get, {0, 0, kUnchanged, ZRK_RC_STATE_GET});
    set(Call::Get, Context::Read, {states({2, 4, 6, 8, 9}), 0, 8, ZRK_RC_STATE_GET});
    all(Call::Pos, {0, 0, kUnchanged, ZRK_RC_STATE_POS});
    set(Call::Pos, Context::Read, {states({2, 4, 6, 8, 9}), 0, 9, ZRK_RC_STATE_POS});

    all(Call::Pwd, {states({2}), 0, kUnchanged, ZRK_RC_STATE_PWD});
    set(Call::Pwd, Context::Read, {states({2, 6}), 0, kUnchanged, ZRK_RC_STATE_PWD});
    return t;
}

inline constexpr StateTable kStateTable = make_state_table();

// The column of a handle.
inline Context context_of(const ZrkControl *z)
{
    switch (z->open_mode) {
    case ZK_OPEN_READ: return Context::Read;
    case ZK_OPEN_WRITE:
        if (z->sections != 0) return Context::WriteSections;
        return z->header_mode == ZRK_HEADERS_NONE ? Context::WriteNoHeaders : Context::WriteHeaders;
    default: return Context::Update;
    }
}

// The state test of a call: 0 and the new state set when the handle
// accepts it; otherwise the refusal code and nothing changed. A handle
// whose container open failed (state 2 or later without a container)
// accepts no call but its close, whose test then refuses with 411.
inline int32_t enter(ZrkControl *z, Call call)
{
    const StateRule &r = kStateTable[static_cast<std::size_t>(call)][static_cast<std::size_t>(context_of(z))];
    const unsigned s = z->state;
    const bool broken = s >= ZRK_STATE_READY && z->container == nullptr;
    const bool accepted = s < 16 && (r.accept >> s & 1u) != 0 && !broken;
    if (!accepted) return r.refusal;
    if (r.needs_password && z->security_kind != 0 && z->password_given == 0) return r.refusal;
    if ((r.keep >> s & 1u) == 0 && r.next != kUnchanged) z->state = static_cast<uint16_t>(r.next);
    return 0;
}

} // namespace zark::zrk

// The state test of every record-interface call (see zrkmod_state.h).
#include "container/zrkmod_state.h"

namespace zark::zrk {

Context context_of(const ZrkControl *z)
{
    switch (z->open_mode) {
    case ZK_OPEN_READ: return Context::Read;
    case ZK_OPEN_WRITE:
        if (z->sections != 0) return Context::WriteSections;
        return z->header_mode == ZRK_HEADERS_NONE ? Context::WriteNoHeaders : Context::WriteHeaders;
    default: return Context::Update;
    }
}

int32_t enter(ZrkControl *z, Call call)
{
    const StateRule &r = kStateTable[static_cast<std::size_t>(call)][static_cast<std::size_t>(context_of(z))];
    const unsigned s = z->state;
    // A handle whose container open failed has nothing below it to reach.
    const bool broken = s >= ZRK_STATE_READY && z->container == nullptr;
    const bool accepted = s < 16 && (r.accept >> s & 1u) != 0 && !broken;
    if (!accepted) return r.refusal;
    if (r.needs_password && z->security_kind != 0 && z->password_given == 0) return r.refusal;
    if ((r.keep >> s & 1u) == 0 && r.next != kUnchanged) z->state = static_cast<uint16_t>(r.next);
    return 0;
}

} // namespace zark::zrk

// zark - record file access: the descriptor handed over for one write open.

#include "fileio/fiomod_handoff.h"

namespace zark::fio {

namespace {

thread_local int t_handed = -1;

}  // namespace

WriteInto::WriteInto(int fd) { t_handed = fd; }

WriteInto::~WriteInto() { t_handed = -1; }

int take_write_descriptor()
{
    const int fd = t_handed;
    t_handed = -1;
    return fd;
}

}  // namespace zark::fio

// zark - record file access: a write open into a file its caller made.
//
// A caller that writes a file under a temporary name (and renames it into
// place once the file is complete) creates that file itself and hands its
// descriptor over for the one write open it is about to make, directly or
// through the record interface. The open then writes into a duplicate of
// the descriptor; the name given to the open stays the file's name for
// everything else (exits, messages).
#ifndef ZARK_FILEIO_FIOMOD_HANDOFF_H
#define ZARK_FILEIO_FIOMOD_HANDOFF_H

namespace zark::fio {

// While it lives, the next write open of a named file on this thread (not
// standard output, not the user I/O module) takes fd; -1 hands nothing
// over. Not nested.
class WriteInto {
public:
    explicit WriteInto(int fd);
    ~WriteInto();
    WriteInto(const WriteInto &) = delete;
    WriteInto &operator=(const WriteInto &) = delete;
};

// The descriptor handed over for this write open, or -1 (open the name).
// Taking it ends the hand-over.
int take_write_descriptor();

}  // namespace zark::fio

#endif  // ZARK_FILEIO_FIOMOD_HANDOFF_H

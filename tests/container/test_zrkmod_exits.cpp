// The record interface when a block cannot be written (the write-side
// container exit of this program stops or fails on command), records put
// after a flush, and a method that cannot be reopened for a new member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarkexit.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

// The answer the write exit gives to the physical record numbered
// fail_at (counted from 1); every other record is kept.
int g_fail_at = 0;
int g_answer = 0;
int g_seen = 0;

Bytes text(const std::string &s) { return fiotest::bytes(s); }

} // namespace

extern "C" void exk20(int32_t *function, int32_t *answer, uint8_t ** /*record*/, int32_t * /*length*/,
                      uint8_t * /*work*/)
{
    *answer = 0;
    if (*function == ZK_EXIT_RECORD && ++g_seen == g_fail_at) *answer = g_answer;
}

extern "C" void exd20(int32_t * /*function*/, int32_t *answer, uint8_t ** /*record*/, int32_t * /*length*/,
                      uint8_t * /*work*/)
{
    *answer = 0;
}

// A block whose write fails is final for the handle: later puts and
// flushes answer the same code, the totals count only what was written,
// and the close writes no final trailer but releases everything.
TEST(ZrkWriteFailure, FinalForTheHandle)
{
    struct Case {
        int32_t mode;
        int answer;
        int32_t code;
    };
    // 16: the exit fails the write (43); 12: it stops writing (2).
    const Case cases[] = {{ZK_METHOD_CX8, 16, 43}, {0x0B, 16, 43}, {ZK_METHOD_VR8, 12, 2}, {0x13, 12, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.answer);
        const std::string path = fiotest::scratch("fail");
        g_seen = 0;
        g_fail_at = 3;
        g_answer = c.answer;
        Handle w;
        OpenArgs a;
        a.mode = c.mode;
        a.recsize = 256;
        a.maxrecords = 2;
        a.exk20 = "exk20";
        ASSERT_EQ(w.open(path, a), 0);
        const std::string pw = password_for(c.mode, "");
        if (!pw.empty()) {
            ASSERT_EQ(w.pwd(pw), 0);
        }
        ASSERT_EQ(w.phd(FileHeader{}, 1), 0);
        ASSERT_EQ(w.puh(Bytes{}), 0);
        int32_t failed = 0;
        int puts = 0;
        for (; puts < 200 && failed == 0; ++puts) failed = w.put(Bytes(100, static_cast<uint8_t>(puts)));
        ASSERT_EQ(failed, c.code);
        const int32_t written = w.h->records_total;
        EXPECT_LT(written, puts - 1);
        EXPECT_EQ(w.put(text("after")), c.code);
        EXPECT_EQ(w.h->records_total, written);
        const Totals f = w.flu();
        EXPECT_EQ(f.rc, c.code);
        EXPECT_EQ(f.records, written);
        const Totals t = w.cls();
        EXPECT_EQ(static_cast<uint32_t>(t.rc), c.code > 11 ? (0xF0000000u | c.code) : uint32_t(c.code));
        EXPECT_EQ(w.h, nullptr);
        g_fail_at = 0;
        // What reached the file never reads as a complete file.
        const ReadResult got = read_file(path, pw);
        EXPECT_NE(got.end_rc, ZK_RC_EOF);
    }
}

// Records put after the flush of a file (an exit's close call inserts
// them there) are written with that file, before the next file's header
// or the final trailer.
TEST(ZrkWriteFailure, RecordsPutAfterAFlushAreKept)
{
    for (const int32_t mode : std::initializer_list<int32_t>{ZK_METHOD_CX8, ZK_METHOD_CX7, 0x0B, 0x23}) {
        for (int32_t headers : {ZRK_HEADERS_NONE, ZRK_HEADERS_FILE}) {
            SCOPED_TRACE(mode * 10 + headers);
            const std::string path = fiotest::scratch("late");
            const std::string pw = password_for(mode, "");
            std::vector<Bytes> all;
            {
                Handle w;
                OpenArgs a;
                a.mode = mode;
                a.headers = headers;
                a.recsize = 1024;
                ASSERT_EQ(w.open(path, a), 0);
                if (!pw.empty()) {
                    ASSERT_EQ(w.pwd(pw), 0);
                }
                for (int file = 0; file < 2; ++file) {
                    FileHeader f;
                    f.name = "f" + std::to_string(file);
                    ASSERT_EQ(w.phd(f, 1), 0);
                    ASSERT_EQ(w.puh(Bytes{}), 0);
                    for (int i = 0; i < 5; ++i) {
                        all.push_back(text("file " + std::to_string(file) + " record " + std::to_string(i)));
                        ASSERT_EQ(w.put(all.back()), 0);
                    }
                    ASSERT_EQ(w.flu().rc, 0);
                    for (int i = 0; i < 3; ++i) {
                        all.push_back(text("inserted " + std::to_string(file) + "." + std::to_string(i)));
                        ASSERT_EQ(w.put(all.back()), 0);
                        EXPECT_EQ(w.state(), ZRK_STATE_FLUSHED);
                    }
                }
                const Totals t = w.cls();
                ASSERT_EQ(t.rc, 0);
                EXPECT_EQ(t.records, static_cast<int32_t>(all.size()));
            }
            const ReadResult got = read_file(path, pw);
            EXPECT_EQ(got.end_rc, ZK_RC_EOF);
            std::vector<Bytes> back;
            for (const Member &m : got.members) back.insert(back.end(), m.records.begin(), m.records.end());
            EXPECT_EQ(back, all);
        }
    }
}

// new_file: a method that cannot be opened leaves the slot empty, so the
// close frees nothing twice.
TEST(ZrkWriteFailure, NewFileWithAMethodThatDoesNotOpen)
{
    const std::string path = one_member_file({text("one")});
    Handle r;
    OpenArgs a;
    ASSERT_EQ(open_read(r, path, a), 0);
    EXPECT_EQ(new_file(r.h, 5, 1, 200, 32768), 22);
    EXPECT_EQ(r.h->method, nullptr);
    EXPECT_EQ(new_file(r.h, 0, 7, 200, 32768), 26);
    EXPECT_EQ(r.h->method, nullptr);
    // The next block's own parameters open the method again.
    Bytes rec;
    EXPECT_EQ(r.get(rec), 0);
    EXPECT_EQ(rec, text("one"));
    // A block size no table entry names is taken as the next larger one.
    EXPECT_EQ(new_file(r.h, 0, 1, 200, 40000), 0);
    EXPECT_EQ(r.h->block_size, 49152u);
    EXPECT_EQ(new_file(r.h, 2, 1, 200, -5), 0);
    EXPECT_EQ(r.h->block_size, 2621440u);
    EXPECT_EQ(r.h->compressed_area, r.h->block_buffer + 4096 + 2621440);
    EXPECT_EQ(new_file(nullptr, 0, 1, 200, 0), ZK_RC_FAIL);
    r.h->state = ZRK_STATE_FLUSHED;
    EXPECT_EQ(r.cls().rc, 0);
}

// A program that links its own user I/O module: the five functions below
// take the place of the default module (which the linker then does not
// pull from the archive). They record what the record file layer hands
// them, so the test can check the argument order and the layer's work
// around each call.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "usrmod.h"

using namespace fiotest;

namespace {

struct OpenSeen {
    void **slot = nullptr;
    int32_t *rc = nullptr, *openmode = nullptr, *organisation = nullptr, *recformat = nullptr,
            *recsize = nullptr, *blksize = nullptr, *accessmode = nullptr, *uio_parm2 = nullptr,
            *namelen = nullptr;
    char *filename = nullptr, *filename_again = nullptr;
    void *uio_parm1 = nullptr, *uio_parm3 = nullptr, *uio_parm4 = nullptr;
    DelimiterCode *delim = nullptr;
    PadSpec *pad = nullptr;
    int32_t accessmode_value = 0;
    std::string area_text;
};

struct ModuleState {
    int magic = 0x5A5A;
    int gets = 0;
};

OpenSeen g_open;
void **g_slot_seen = nullptr;
// When set, usrget answers this with this length (and writes nothing).
struct GetAnswer {
    bool on = false;
    int32_t rc = 0;
    int32_t reclen = 0;
    bool sets_reclen = true;
    int32_t bufsize = 0;  // written into bufsize when not 0
};
GetAnswer g_get;
int g_gets = 0;  // usrget calls
int32_t g_open_answer = 7;  // the answer to an open of "refuse"
int32_t g_other_answer = 0; // usrput's and usrpos's answer
int32_t g_position = 0;
Bytes g_put;
int32_t g_close_answer = 0;
int g_closes = 0;

}  // namespace

extern "C" {

void usropn(void **slot, int32_t *rc, int32_t *openmode, char *filename, int32_t *organisation,
            int32_t *recformat, int32_t *recsize, int32_t *blksize, void *uio_parm3,
            int32_t *accessmode, DelimiterCode *delim, PadSpec *pad, void *uio_parm4,
            int32_t *uio_parm2, void *uio_parm1, int32_t *namelen, char *filename_again)
{
    g_open = OpenSeen{slot,      rc,        openmode, organisation, recformat, recsize,
                      blksize,   accessmode, uio_parm2, namelen,    filename,  filename_again,
                      uio_parm1, uio_parm3, uio_parm4, delim,       pad,       *accessmode,
                      std::string(static_cast<const char *>(*slot))};
    if (std::strcmp(filename, "refuse") == 0) {
        *rc = g_open_answer;
        return;
    }
    // The module writes results back into the caller's objects ...
    *recformat = 99;
    *recsize = 4321;
    // ... and keeps its state behind the cell, in place of the user area.
    if (std::strncmp(filename, "own", 3) == 0) *slot = new ModuleState;
    *rc = 0;
}

void usrget(void **slot, int32_t *rc, int32_t *reclen, void *buffer, int32_t *bufsize)
{
    g_slot_seen = slot;
    ++g_gets;
    if (g_get.on) {
        *rc = g_get.rc;
        if (g_get.sets_reclen) *reclen = g_get.reclen;
        if (g_get.bufsize != 0) *bufsize = g_get.bufsize;
        return;
    }
    auto *state = static_cast<ModuleState *>(*slot);
    if (state->magic != 0x5A5A || state->gets++ > 0) {
        *reclen = 17;
        *rc = 2;
        return;
    }
    const char rec[] = "from module";
    *reclen = std::min<int32_t>(*bufsize, static_cast<int32_t>(sizeof rec - 1));
    std::memcpy(buffer, rec, static_cast<std::size_t>(*reclen));
    *rc = 0;
}

void usrput(void **slot, int32_t *rc, int32_t *reclen, void *record)
{
    g_slot_seen = slot;
    g_put.assign(static_cast<uint8_t *>(record), static_cast<uint8_t *>(record) + *reclen);
    *rc = g_other_answer;
}

void usrpos(void **slot, int32_t *rc, int32_t *position)
{
    g_slot_seen = slot;
    g_position = *position;
    *rc = g_other_answer;
}

void usrcls(void **slot, int32_t *rc)
{
    g_slot_seen = slot;
    ++g_closes;
    auto *state = static_cast<ModuleState *>(*slot);
    if (state->magic == 0x5A5A) delete state;
    *slot = nullptr;
    *rc = g_close_answer;
}

}  // extern "C"

TEST(UserModule, ReceivesTheCallersObjectsInItsOrder)
{
    int32_t rc = -5, openmode = 6, uio_parm2 = 8, namelen = 0, organisation = 3, recformat = 40,
            recsize = 12, blksize = 34, accessmode = 7, attrlen = 5;
    PadSpec pad{'*', 1};
    DelimiterCode delim = 0x0100000A;
    uint8_t attributes[8] = {1, 2, 3, 4, 5};
    uint8_t sysid[2] = {0, 0};
    int p1 = 0, p3 = 0, p4 = 0;
    char name[] = "own module file";
    FioControl *h = nullptr;
    fiopen(&h, &rc, &openmode, &p1, &uio_parm2, &pad, "=LINK", &namelen, name, &organisation,
           &recformat, &recsize, &delim, &p3, &blksize, &p4, &accessmode, &attrlen, attributes,
           sysid);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(h, nullptr);

    // Every argument is the caller's own object, in the module's order.
    EXPECT_EQ(g_open.slot, &h->user_area);
    EXPECT_EQ(g_open.rc, &rc);
    EXPECT_EQ(g_open.openmode, &openmode);
    EXPECT_EQ(g_open.filename, name);
    EXPECT_EQ(g_open.organisation, &organisation);
    EXPECT_EQ(g_open.recformat, &recformat);
    EXPECT_EQ(g_open.recsize, &recsize);
    EXPECT_EQ(g_open.blksize, &blksize);
    EXPECT_EQ(g_open.uio_parm3, &p3);
    EXPECT_EQ(g_open.accessmode, &accessmode);
    EXPECT_EQ(g_open.delim, &delim);
    EXPECT_EQ(g_open.pad, &pad);
    EXPECT_EQ(g_open.uio_parm4, &p4);
    EXPECT_EQ(g_open.uio_parm2, &uio_parm2);
    EXPECT_EQ(g_open.uio_parm1, &p1);
    EXPECT_EQ(g_open.namelen, &namelen);
    EXPECT_EQ(g_open.filename_again, name);
    // Before the call the cell pointed at the user area with the name.
    EXPECT_EQ(g_open.accessmode_value, 7);
    EXPECT_EQ(g_open.area_text, "own module file");

    // Nothing normalised: the module's answers stand, OpenMode 6 passed.
    EXPECT_EQ(recformat, 99);
    EXPECT_EQ(recsize, 4321);
    EXPECT_EQ(organisation, 3);
    EXPECT_EQ(blksize, 34);
    EXPECT_EQ(uio_parm2, 8);
    EXPECT_EQ(accessmode, 7);
    EXPECT_EQ(attrlen, 0);
    EXPECT_EQ(namelen, static_cast<int32_t>(std::strlen(name)));
    EXPECT_EQ(sysid[0], 0x12);
    EXPECT_EQ(sysid[1], 0x04);

    Got g = get(&h, 100);
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.data, bytes("from module"));
    EXPECT_EQ(g_slot_seen, &h->user_area);
    // The module answers 2 with reclen 17; the caller sees reclen 0.
    int32_t reclen = -1, size = 100;
    uint8_t buf[100];
    fioget(&h, &rc, &reclen, buf, &size);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(reclen, 0);

    EXPECT_EQ(put(&h, bytes("to module")), 0);
    EXPECT_EQ(g_put, bytes("to module"));
    int32_t pos = FIO_POS_END;
    fiopos(&h, &rc, &pos);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(g_position, FIO_POS_END);
    int32_t len = 3;
    fioupd(&h, &rc, &len, "abc");
    EXPECT_EQ(rc, 34);

    // The close frees the handle even when the module answers an error.
    g_close_answer = 50;
    const int closes = g_closes;
    EXPECT_EQ(close(&h), 50);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(g_closes, closes + 1);
    g_close_answer = 0;
}

// The module stands in for the layer: its answers are the layer's codes.
// Any other answer is 43, and a read whose length lies outside the
// caller's buffer is 43 with the length 0, whatever the answer (no caller
// reads past its buffer, whatever the module says it wrote). The size of
// the buffer is the caller's: what the module writes into bufsize neither
// widens the check nor reaches the caller. A length the module does not
// set is 0.
TEST(UserModule, AnswersOutsideTheProtocolAre43)
{
    OpenArgs a;
    a.filename = "own answers";
    a.accessmode = 7;
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    struct Case {
        int32_t rc;
        int32_t reclen;
        int32_t want_rc;
        int32_t want_len;
        int32_t module_bufsize = 0;  // what the module writes into bufsize
        bool sets_reclen = true;
    };
    const int32_t size = 64;
    const Case cases[] = {
        {0, size, 0, size},               // the whole buffer
        {0, 0, 0, 0},                     // an empty record
        {1, size, 1, size},               // cut to the buffer
        {105, 3, 105, 3},                 // the end inside a record
        {0, size + 1, 43, 0},             // past the buffer
        {0, 60000, 43, 0},
        {1, size + 100, 43, 0},
        {105, size + 1, 43, 0},
        {0, -1, 43, 0},                   // a negative length
        {1, INT32_MIN, 43, 0},
        {999, 5, 43, 5},                  // no code of the layer
        {-7, 5, 43, 5},
        {7, 5, 43, 5},
        {static_cast<int32_t>(0xE0000001u), 5, 43, 5},  // a class is the caller's to add
        {-1, 5, -1, 5},                   // codes of the layer stand
        {50, 5, 50, 5},
        {static_cast<int32_t>(0x0F000005u), 5, static_cast<int32_t>(0x0F000005u), 5},  // EIO
        {2, 17, 2, 0},
        {3, size + 1, 43, 0},             // whatever the answer
        {4, size + 1, 43, 0},
        {98, 200000, 43, 0},
        {98, -1, 43, 0},
        {99, size + 1, 43, 0},
        {50, size + 1, 43, 0},
        {-1, INT32_MAX, 43, 0},
        {static_cast<int32_t>(0x0F000005u), -3, 43, 0},
        {98, size, 98, size},
        {0, size + 1, 43, 0, 100000},     // the module widens bufsize
        {98, 1000, 43, 0, 2000},
        {0, size, 0, size, 100000},
        {0, 0, 0, 0, 0, false},           // no length set: 0
        {50, 0, 50, 0, 0, false},
    };
    for (const Case &c : cases) {
        g_get = GetAnswer{true, c.rc, c.reclen, c.sets_reclen, c.module_bufsize};
        int32_t rc = -5, reclen = -5, bufsize = size;
        uint8_t buf[size];
        fioget(&h, &rc, &reclen, buf, &bufsize);
        EXPECT_EQ(rc, c.want_rc) << c.rc << " " << c.reclen;
        EXPECT_EQ(reclen, c.want_len) << c.rc << " " << c.reclen;
        EXPECT_EQ(bufsize, size) << c.rc << " " << c.reclen;
        // Back to the start: the end of the input stays the end otherwise.
        int32_t pos = FIO_POS_FIRST;
        fiopos(&h, &rc, &pos);
    }
    g_get = GetAnswer{};
    for (const int32_t answer : {5, 999, -2}) {
        g_other_answer = answer;
        EXPECT_EQ(put(&h, bytes("x")), 43) << answer;
        int32_t rc = 0, pos = 3;
        fiopos(&h, &rc, &pos);
        EXPECT_EQ(rc, 43) << answer;
    }
    g_other_answer = 0;
    g_close_answer = 5;
    EXPECT_EQ(close(&h), 43);
    EXPECT_EQ(h, nullptr);
    g_close_answer = 0;
    // A refused open: an answer of the layer stands, any other is 43; the
    // slot is empty either way.
    OpenArgs r;
    r.filename = "refuse";
    r.accessmode = 7;
    g_open_answer = 12345;
    EXPECT_EQ(r.open(&h), 43);
    EXPECT_EQ(h, nullptr);
    g_open_answer = 7;
}

// Every answer of every call, on a file and on a ZARKFILE's physical
// records (opened with recformat 256 or more, or -256 or less). A call passes on the
// layer's errors and the conditions that call gives for that file; any
// other answer is a wrong answer (43), but a get's or a put's of a
// ZARKFILE is 1, the record not handed back or over whole. So a
// close never ends with a warning, a put never with the end of the input,
// a get of a ZARKFILE never with a text line or a warning.
TEST(UserModule, EachCallPassesOnTheAnswersItGivesForThatFile)
{
    constexpr int32_t kEio = 0x0F000005;
    constexpr int32_t W = FIO_RC_MODULE_ANSWER;
    constexpr int32_t P = -100;  // passed on as it stands
    struct Row {
        int32_t answer;
        int32_t open, get, put, position, close, zarkfile_get, zarkfile_put;
    };
    const Row rows[] = {
        {-1, P, P, P, P, P, P, P},
        {1, W, P, P, W, W, P, P},
        {2, W, P, W, P, W, P, 1},
        {3, W, P, W, W, W, 1, 1},
        {4, W, W, P, W, W, 1, P},
        {10, P, W, W, W, W, 1, 1},
        {31, P, W, W, W, W, 1, 1},
        {32, P, W, W, W, W, 1, 1},
        {33, P, W, W, W, W, 1, 1},
        {34, P, P, P, P, P, P, P},
        {35, P, P, P, P, P, P, P},
        {50, P, P, P, P, P, P, P},
        {51, P, P, P, P, P, P, P},
        {98, W, P, W, W, W, 1, 1},
        {99, W, W, P, W, W, 1, 1},  // no ZARKFILE is written as text to standard output
        {105, W, P, W, W, W, 1, 1},
        {kEio, P, P, P, P, P, P, P},
        {static_cast<int32_t>(0xE0000005u), W, W, W, W, W, 1, 1},  // a class is the caller's to add
        {999, W, W, W, W, W, 1, 1},
        {43, W, W, W, W, W, 1, 1},
    };
    const auto want = [](int32_t w, int32_t answer) { return w == P ? answer : w; };
    for (const Row &r : rows) {
        const std::string c = std::to_string(r.answer);
        // usropn refusing with the answer (the slot stays empty whatever).
        OpenArgs refused;
        refused.filename = "refuse";
        refused.accessmode = 7;
        FioControl *h = nullptr;
        g_open_answer = r.answer;
        EXPECT_EQ(refused.open(&h), r.answer == 0 ? 0 : want(r.open, r.answer)) << c;
        EXPECT_EQ(h, nullptr) << c;
        g_open_answer = 7;
        // A file; a ZARKFILE's physical records (recformat 256 or more, or
        // -256 or less as a write open of the record interface gives it).
        for (const int32_t recformat : {int32_t{FIO_RECFM_STREAM}, FIO_RECFM_DETECT + 1, -(FIO_RECFM_DETECT + 1)}) {
            const bool zarkfile = recformat != FIO_RECFM_STREAM;
            OpenArgs a;
            a.filename = "own answers";
            a.accessmode = 7;
            a.recformat = recformat;
            ASSERT_EQ(a.open(&h), 0) << c;
            g_get = GetAnswer{true, r.answer, 3};
            int32_t rc = 0, reclen = 0, bufsize = 64;
            uint8_t buf[64];
            fioget(&h, &rc, &reclen, buf, &bufsize);
            EXPECT_EQ(rc, want(zarkfile ? r.zarkfile_get : r.get, r.answer)) << c << " get " << zarkfile;
            g_get = GetAnswer{};
            g_other_answer = r.answer;
            EXPECT_EQ(put(&h, bytes("x")), want(zarkfile ? r.zarkfile_put : r.put, r.answer)) << c << " put " << zarkfile;
            int32_t pos = 3;
            fiopos(&h, &rc, &pos);
            EXPECT_EQ(rc, want(r.position, r.answer)) << c << " position " << zarkfile;
            g_other_answer = 0;
            g_close_answer = r.answer;
            EXPECT_EQ(close(&h), want(r.close, r.answer)) << c << " close " << zarkfile;
            g_close_answer = 0;
        }
    }
}

TEST(UserModule, UserAreaHoldsABoundedCopyOfTheName)
{
    for (std::size_t n : {0u, 1022u, 1023u, 1024u, 3000u}) {
        OpenArgs a;
        a.filename = std::string(n, 'q');
        a.accessmode = 7;
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        EXPECT_EQ(g_open.area_text, std::string(std::min<std::size_t>(n, 1023), 'q'));
        // The module left the area in the cell; the layer releases it.
        EXPECT_EQ(h->user_area, static_cast<void *>(h + 1));
        EXPECT_EQ(a.namelen, static_cast<int32_t>(n));
        EXPECT_EQ(close(&h), 0);
    }
}

TEST(UserModule, RefusedOpenLeavesTheSlotEmpty)
{
    OpenArgs a;
    a.filename = "refuse";
    a.accessmode = 7;
    a.attrlen = 3;
    FioControl *h = nullptr;
    g_open_answer = FIO_RC_NOT_FOUND;
    EXPECT_EQ(a.open(&h), FIO_RC_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(a.attrlen, 3);
    // An answer that only a record call gives (a record cut, the end of
    // the input, an empty record, a record padded) is no answer to an
    // open: 43, never a warning or an end of the input from a failed open.
    for (const int32_t answer : {1, 2, 3, 4}) {
        g_open_answer = answer;
        EXPECT_EQ(a.open(&h), FIO_RC_MODULE_ANSWER) << answer;
        EXPECT_EQ(h, nullptr) << answer;
    }
    g_open_answer = 7;
}

// A system error is 0x0F000000 plus the number of an error a system call
// gives: 1 to 133 (EHWPOISON), but 41 and 58, which Linux leaves without
// an error (the C library's words for each say "Unknown error"). With any
// other number (0, 41, 58, 134 and up, 0xFFFFFF) the code is no system
// error (its exit status would be 0, a warning's or a signal's): a wrong
// answer of the module (43), on every call, but a ZARKFILE's get or put,
// whose record was then not handed back or over whole (1).
TEST(UserModule, OnlyTheNumberOfASystemErrorMakesASystemError)
{
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n <= 300; ++n) numbers.push_back(n);
    for (const uint32_t n : {0x3FFu, 0x1000u, 0x10085u, 0x800000u, 0xFFFFFEu, 0xFFFFFFu}) numbers.push_back(n);
    int systems = 0;
    for (const uint32_t n : numbers) {
        const bool system = n != 0 && !std::string(std::strerror(static_cast<int>(n))).starts_with("Unknown error");
        systems += system ? 1 : 0;
        const auto answer = static_cast<int32_t>(0x0F000000u + n);
        const std::string c = std::to_string(n);
        const auto want = [&](bool zarkfile_record) {
            return system ? answer : zarkfile_record ? int32_t{FIO_RC_TRUNCATED} : int32_t{FIO_RC_MODULE_ANSWER};
        };
        OpenArgs refused;
        refused.filename = "refuse";
        refused.accessmode = 7;
        FioControl *h = nullptr;
        g_open_answer = answer;
        EXPECT_EQ(refused.open(&h), want(false)) << c << " open";
        EXPECT_EQ(h, nullptr) << c;
        g_open_answer = 7;
        for (const bool zarkfile : {false, true}) {
            OpenArgs a;
            a.filename = "own answers";
            a.accessmode = 7;
            a.recformat = zarkfile ? FIO_RECFM_DETECT : FIO_RECFM_STREAM;
            ASSERT_EQ(a.open(&h), 0) << c;
            g_get = GetAnswer{true, answer, 3};
            int32_t rc = 0, reclen = 0, bufsize = 64;
            uint8_t buf[64];
            fioget(&h, &rc, &reclen, buf, &bufsize);
            EXPECT_EQ(rc, want(zarkfile)) << c << " get " << zarkfile;
            g_get = GetAnswer{};
            g_other_answer = answer;
            EXPECT_EQ(put(&h, bytes("x")), want(zarkfile)) << c << " put " << zarkfile;
            int32_t pos = 3;
            fiopos(&h, &rc, &pos);
            EXPECT_EQ(rc, want(false)) << c << " position " << zarkfile;
            g_other_answer = 0;
            g_close_answer = answer;
            EXPECT_EQ(close(&h), want(false)) << c << " close " << zarkfile;
            g_close_answer = 0;
        }
    }
    EXPECT_EQ(systems, 131);
}

// The end of the input is sticky, as a file's: once the module answered
// a read with 2, later reads answer 2 without calling it, whatever it
// would deliver; a position call it takes (0) lets the next read ask it
// again, one it refuses does not.
TEST(UserModule, NothingIsReadBehindTheEndOfTheInput)
{
    OpenArgs a;
    a.filename = "own end";
    a.accessmode = 7;
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    const int before = g_gets;
    EXPECT_EQ(get(&h, 100).data, bytes("from module"));
    EXPECT_EQ(get(&h, 100).rc, 2);
    EXPECT_EQ(g_gets, before + 2);
    // Records behind the end: never asked for.
    g_get = GetAnswer{true, 0, 5};
    for (int i = 0; i < 3; ++i) {
        int32_t rc = -5, reclen = -5, bufsize = 100;
        uint8_t buf[100];
        fioget(&h, &rc, &reclen, buf, &bufsize);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(reclen, 0);
    }
    EXPECT_EQ(g_gets, before + 2);
    int32_t rc = 0, pos = FIO_POS_FIRST;
    g_other_answer = 50;
    fiopos(&h, &rc, &pos);
    EXPECT_EQ(rc, 50);
    EXPECT_EQ(get(&h, 100).rc, 2);
    EXPECT_EQ(g_gets, before + 2);
    g_other_answer = 0;
    fiopos(&h, &rc, &pos);
    EXPECT_EQ(rc, 0);
    Got g = get(&h, 100);
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.data.size(), 5u);
    EXPECT_EQ(g_gets, before + 3);
    g_get = GetAnswer{};
    EXPECT_EQ(close(&h), 0);
}

// Headers written and read through the record interface, the skip to the
// next file header, the password and the small queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmpmod.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

Bytes text(const std::string &s) { return fiotest::bytes(s); }

FileHeader header(const std::string &name)
{
    FileHeader f;
    f.name = name;
    f.recsize = 120;
    f.blksize = 2400;
    return f;
}

// The kinds of the elements of a file, read with zrkrdblh after the open
// (show level 2, as a listing reads: the trailers' record counts are not
// checked against records that are not read).
std::vector<int32_t> element_kinds(const std::string &path, const std::string &password = "")
{
    Handle r;
    OpenArgs a;
    a.openmode = ZK_OPEN_READ;
    a.show = ZK_SHOW_ATTRIBUTES;
    std::vector<int32_t> kinds;
    if (r.open(path, a) != 0) return kinds;
    kinds.push_back(a.headers); // the element the open met
    if (!password.empty()) r.pwd(password);
    for (int guard = 0; guard < 10000; ++guard) {
        int32_t rc = -99, kind = -1, mode = -1;
        zrkrdblh(&r.h, &rc, &kind, &mode);
        if (rc != 0 && rc != ZRK_RC_PASSWORD_STATE) break;
        kinds.push_back(kind);
    }
    return kinds;
}

int count_headers(const std::vector<int32_t> &kinds)
{
    int n = 0;
    for (int32_t k : kinds) n += k == ZRK_ELEMENT_HEADER;
    return n;
}

// The file reads back as one member of that name and segment header with
// the records, and ends cleanly.
void expect_one_member(const std::string &path, const std::string &name, const Bytes &segment,
                       const std::vector<Bytes> &records)
{
    const ReadResult got = read_file(path);
    EXPECT_EQ(got.end_rc, ZK_RC_EOF);
    ASSERT_EQ(got.members.size(), 1u);
    EXPECT_EQ(got.members[0].header.name, name);
    EXPECT_EQ(got.members[0].segment, segment);
    EXPECT_EQ(got.members[0].records, records);
}

// A printable ZARKFILE of 4095-byte stream records, open for writing.
void open_printable(Handle &w, const std::string &path)
{
    OpenArgs a;
    a.mode = ZK_METHOD_CX7;
    a.recformat = ZK_RECFM_STREAM;
    a.recsize = 4095;
    ASSERT_EQ(w.open(path, a), 0);
}

} // namespace

TEST(ZrkHeader, StateRefusals)
{
    const std::string path = fiotest::scratch("st");
    Handle w;
    OpenArgs a;
    ASSERT_EQ(w.open(path, a), 0);
    FileHeader f;
    EXPECT_EQ(w.puh(Bytes{}), ZRK_RC_STATE_PUH); // before zrkphd
    Bytes out;
    EXPECT_EQ(w.ghd(f), ZRK_RC_STATE_GHD);       // not read mode
    EXPECT_EQ(w.guh(out), ZRK_RC_STATE_GUH);
    EXPECT_EQ(w.pos(ZRK_POS_NEXT_FILE), ZRK_RC_STATE_POS);
    ASSERT_EQ(w.phd(header("a"), 1), 0);
    ASSERT_EQ(w.put(text("r")), 0);
    EXPECT_EQ(w.phd(header("b"), 1), ZRK_RC_STATE_PHD); // state 7
    EXPECT_EQ(w.state(), ZRK_STATE_RECORD_PUT);
    EXPECT_EQ(w.pwd("pw"), ZRK_RC_STATE_PWD);
    EXPECT_EQ(w.state(), ZRK_STATE_RECORD_PUT);
    ASSERT_EQ(w.flu().rc, 0);
    ASSERT_EQ(w.cls().rc, 0);

    Handle r;
    OpenArgs b;
    ASSERT_EQ(open_read(r, path, b), 0);
    EXPECT_EQ(r.phd(header("c"), 0), ZK_RC_FAIL); // not write mode
    EXPECT_EQ(r.state(), ZRK_STATE_READY);
    EXPECT_EQ(r.pwd("pw"), ZRK_RC_PASSWORD);      // cx8 takes no password
}

TEST(ZrkHeader, SecurityKindNeedsPasswordFirst)
{
    Handle w;
    OpenArgs a;
    a.mode = 0x23;
    ASSERT_EQ(w.open(fiotest::scratch("aes"), a), 0);
    EXPECT_EQ(w.phd(header("x"), 1), ZRK_RC_STATE_PHD);
    EXPECT_EQ(w.state(), ZRK_STATE_READY);
    EXPECT_EQ(w.pwd(""), ZRK_RC_PASSWORD); // an empty password is no password
    EXPECT_EQ(w.h->password_given, 0);
    EXPECT_EQ(w.pwd(std::string(65, 'p')), ZRK_RC_PASSWORD);
    EXPECT_EQ(w.h->password_given, 0);
    EXPECT_EQ(w.phd(header("x"), 1), ZRK_RC_STATE_PHD);
    ASSERT_EQ(w.pwd("secret"), 0);
    EXPECT_EQ(w.h->password_given, 1);
    EXPECT_EQ(w.phd(header("x"), 1), 0);
}

TEST(ZrkHeader, PasswordOnAdcSwitchesSectionsOn)
{
    for (int32_t headers : {ZRK_HEADERS_NONE, ZRK_HEADERS_FILE}) {
        SCOPED_TRACE(headers);
        const std::string path = fiotest::scratch("k1");
        {
            Handle w;
            OpenArgs a;
            a.mode = ZK_METHOD_ADC;
            a.headers = headers;
            ASSERT_EQ(w.open(path, a), 0);
            ASSERT_EQ(w.pwd("kind one"), 0);
            EXPECT_EQ(w.h->security_kind, ZK_SECURITY_KIND1);
            EXPECT_EQ(w.h->sections, 1);
            // Records now need the member's header element first.
            EXPECT_EQ(w.put(text("r")), ZRK_RC_STATE_PUT);
            ASSERT_EQ(w.phd(header("in"), 1), 0);
            EXPECT_EQ(w.put(text("r")), ZRK_RC_STATE_PUT);
            ASSERT_EQ(w.puh(Bytes{}), 0);
            ASSERT_EQ(w.put(text("record one")), 0);
            ASSERT_EQ(w.flu().rc, 0);
            ASSERT_EQ(w.cls().rc, 0);
        }
        const ReadResult got = read_file(path, "kind one");
        EXPECT_EQ(got.end_rc, ZK_RC_EOF);
        ASSERT_EQ(got.members.size(), 1u);
        ASSERT_EQ(got.members[0].records.size(), 1u);
        EXPECT_EQ(got.members[0].records[0], text("record one"));
    }
}

// However the header calls are ordered, one input file gives one header
// element, and the reader sees every field of it.
TEST(ZrkHeader, OneHeaderElementPerFile)
{
    struct Order {
        const char *name;
        int32_t mode;
        int phd_defer; // -1: no zrkphd
        int psh_defer; // -1: no zrkpsh
        bool puh;
        bool segment_read;
    };
    const Order orders[] = {
        {"phd 0", ZK_METHOD_CX8, 0, -1, false, false},
        {"phd 0, psh 0", ZK_METHOD_CX8, 0, 0, false, true},
        {"phd 0, psh 1", ZK_METHOD_CX8, 0, 1, false, true},
        {"phd 1, psh 0", ZK_METHOD_CX8, 1, 0, false, true},
        {"phd 1, psh 1, puh", ZK_METHOD_VR8, 1, 1, true, true},
        {"phd 0, puh", ZK_METHOD_CX8, 0, -1, true, false},
        {"phd 0, psh 0, puh", ZK_METHOD_CX7, 0, 0, true, true},
        {"sections: phd 0, puh", 0x0B, 0, -1, true, false},
        {"sections: phd 0, psh 0, puh", 0x0B, 0, 0, true, true},
        {"kind 1: phd 0, psh 0, puh", 0x13, 0, 0, true, true},
    };
    for (const Order &o : orders) {
        SCOPED_TRACE(o.name);
        const std::string path = fiotest::scratch("one");
        const Bytes segment = text("SEG");
        const Bytes user = text("user data");
        const std::string password = password_for(o.mode, "");
        {
            Handle w;
            OpenArgs a;
            a.mode = o.mode;
            a.recsize = 2048;
            ASSERT_EQ(w.open(path, a), 0);
            if (!password.empty()) {
                ASSERT_EQ(w.pwd(password), 0);
            }
            for (int file = 0; file < 2; ++file) {
                ASSERT_EQ(w.phd(header("file" + std::to_string(file)), o.phd_defer), 0);
                if (o.psh_defer >= 0) {
                    ASSERT_EQ(w.psh(segment, o.psh_defer), 0);
                }
                if (o.puh) {
                    ASSERT_EQ(w.puh(user), 0);
                }
                ASSERT_EQ(w.put(text("rec" + std::to_string(file))), 0);
                ASSERT_EQ(w.flu().rc, 0);
            }
            ASSERT_EQ(w.cls().rc, 0);
        }
        EXPECT_EQ(count_headers(element_kinds(path, password)), 2);
        const ReadResult got = read_file(path, password);
        EXPECT_EQ(got.end_rc, ZK_RC_EOF);
        ASSERT_EQ(got.members.size(), 2u);
        for (int file = 0; file < 2; ++file) {
            const Member &m = got.members[static_cast<size_t>(file)];
            EXPECT_EQ(m.header.name, "file" + std::to_string(file));
            EXPECT_EQ(m.header.recsize, 120);
            EXPECT_EQ(m.header.blksize, 2400);
            EXPECT_EQ(m.segment, o.segment_read ? segment : Bytes{});
            ASSERT_EQ(m.records.size(), 1u);
            EXPECT_EQ(m.records[0], text("rec" + std::to_string(file)));
        }
    }
}

// A segment header refused with 56 changes nothing: the header element
// still owed (zrkphd with defer 0) is written as it stood, with the
// segment header accepted before or none, and the records follow it.
TEST(ZrkHeader, RefusedSegmentHeaderChangesNothing)
{
    const Bytes too_long(32767 - 32, 'S'); // behind a one-letter name: 32768 bytes
    for (const bool earlier : {false, true}) {
        for (const int32_t defer : {0, 1}) {
            SCOPED_TRACE(std::string(earlier ? "after an accepted one" : "alone") + ", defer " + std::to_string(defer));
            const std::string path = fiotest::scratch("refused");
            const Bytes segment = text("SEG");
            {
                Handle w;
                OpenArgs a;
                a.recsize = 2048;
                ASSERT_EQ(w.open(path, a), 0);
                ASSERT_EQ(w.phd(header("f"), 0), 0);
                if (earlier) {
                    ASSERT_EQ(w.psh(segment, 1), 0);
                }
                EXPECT_EQ(w.psh(too_long, defer), 56);
                EXPECT_EQ(w.put(text("record")), 0);
                EXPECT_EQ(w.flu().rc, 0);
                EXPECT_EQ(w.cls().rc, 0);
            }
            expect_one_member(path, "f", earlier ? segment : Bytes{}, {text("record")});
        }
    }
}

// A user header no element can hold is refused (56) before anything is
// written: the handle stays where it was, a shorter one may follow (or, for
// a header asked for at once, the records), and the file keeps everything.
TEST(ZrkHeader, RefusedUserHeaderChangesNothing)
{
    const Bytes too_long(32767, 'U');
    const Bytes user = text("USER");
    struct Case {
        int32_t defer;
        bool retry;
    };
    for (const Case k : {Case{0, false}, Case{0, true}, Case{1, true}}) {
        SCOPED_TRACE("defer " + std::to_string(k.defer) + (k.retry ? ", a shorter one next" : ", records next"));
        const std::string path = fiotest::scratch("refused_user");
        {
            Handle w;
            OpenArgs a;
            a.recsize = 2048;
            ASSERT_EQ(w.open(path, a), 0);
            ASSERT_EQ(w.phd(header("f"), k.defer), 0);
            EXPECT_EQ(w.puh(too_long), 56);
            if (k.retry) {
                EXPECT_EQ(w.puh(user), 0);
            }
            EXPECT_EQ(w.put(text("record")), 0);
            EXPECT_EQ(w.flu().rc, 0);
            EXPECT_EQ(w.cls().rc, 0);
        }
        Handle r;
        OpenArgs a;
        a.openmode = ZK_OPEN_READ;
        ASSERT_EQ(r.open(path, a), 0);
        FileHeader f;
        ASSERT_EQ(r.ghd(f), 0);
        EXPECT_EQ(f.name, "f");
        Bytes got_user;
        EXPECT_EQ(r.guh(got_user), k.retry ? 0 : 9);
        EXPECT_EQ(got_user, k.retry ? user : Bytes{});
        Bytes record;
        EXPECT_EQ(r.get(record), 0);
        EXPECT_EQ(record, text("record"));
        EXPECT_EQ(r.get(record), ZK_RC_EOF);
    }
}

TEST(ZrkHeader, GettersKeepToTheCallersCapacity)
{
    const std::string path = fiotest::scratch("cap");
    Member m;
    m.header = header("abcdefgh");
    m.segment = text("0123456789");
    m.user = text("user header bytes");
    m.records = {text("r")};
    OpenArgs a;
    ASSERT_EQ(write_file(path, a, {m}), 0);

    Handle r;
    OpenArgs b;
    ASSERT_EQ(open_read(r, path, b), 0);
    Bytes uh;
    EXPECT_EQ(r.guh(uh), 0);
    EXPECT_EQ(uh, m.user);
    EXPECT_EQ(r.state(), ZRK_STATE_USER_HEADER_GOT);
    // The name: the closing zero counts inside the capacity.
    char name[8];
    std::memset(name, 'x', sizeof name);
    int32_t rc = -99, len = 4, org = 0, recfm = 0, recsize = 0, blksize = 0;
    uint8_t sysid[2] = {};
    zrkghd(&r.h, &rc, &len, name, &org, &recfm, &recsize, nullptr, nullptr, &blksize, nullptr, sysid);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(len, 3);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(name[4], 'x');
    EXPECT_EQ(recsize, 120);
    // Segment and user header: a shorter area is never written past.
    Bytes seg;
    EXPECT_NE(r.gsh(seg, 4), 0);
    EXPECT_EQ(r.gsh(seg, 10), 0);
    EXPECT_EQ(seg, m.segment);
}

TEST(ZrkHeader, PositionSkipsToTheNextFile)
{
    const std::string path = fiotest::scratch("pos");
    std::vector<Member> ms(3);
    for (int i = 0; i < 3; ++i) {
        ms[static_cast<size_t>(i)].header = header("m" + std::to_string(i));
        for (int j = 0; j < 50; ++j)
            ms[static_cast<size_t>(i)].records.push_back(text("member " + std::to_string(i) + " record " + std::to_string(j)));
    }
    OpenArgs a;
    ASSERT_EQ(write_file(path, a, ms), 0);

    Handle r;
    OpenArgs b;
    ASSERT_EQ(open_read(r, path, b), 0);
    Bytes rec;
    ASSERT_EQ(r.get(rec), 0);
    EXPECT_EQ(rec, ms[0].records[0]);
    EXPECT_EQ(r.pos(ZRK_POS_REFUSED), ZRK_RC_POSITION);
    EXPECT_EQ(r.state(), ZRK_STATE_POSITIONED);
    EXPECT_EQ(r.pos(12), ZK_RC_FAIL);
    EXPECT_EQ(r.pos(-3), ZRK_RC_POSITION);
    EXPECT_EQ(r.pos(INT32_MAX), ZRK_RC_POSITION);
    EXPECT_EQ(r.state(), ZRK_STATE_POSITIONED);
    // Skip the rest of the first member: the next record is the second
    // member's first, never one left of the first member's block.
    ASSERT_EQ(r.pos(ZRK_POS_NEXT_FILE), 0);
    FileHeader f;
    ASSERT_EQ(r.ghd(f), 0);
    EXPECT_EQ(f.name, "m1");
    ASSERT_EQ(r.get(rec), 0);
    EXPECT_EQ(rec, ms[1].records[0]);
    ASSERT_EQ(r.pos(ZRK_POS_NEXT_FILE), 0);
    ASSERT_EQ(r.get(rec), 0);
    EXPECT_EQ(rec, ms[2].records[0]);
    EXPECT_EQ(r.pos(ZRK_POS_NEXT_FILE), ZK_RC_EOF); // no file after the last
}

TEST(ZrkHeader, ReadModeAndInformation)
{
    const std::string path = fiotest::scratch("rdmod");
    std::vector<Member> ms(2);
    ms[0].records = {text("a")};
    ms[1].records = {text("b")};
    OpenArgs a;
    a.mode = 0x23;
    ASSERT_EQ(write_file(path, a, ms), 0);

    Handle r;
    OpenArgs b;
    ASSERT_EQ(open_read(r, path, b), 0);
    ASSERT_EQ(r.pwd(password_for(0x23, "")), 0);
    int32_t rc = 77, mode = 0;
    zrkrdmod(&r.h, &rc, &mode);
    EXPECT_EQ(rc, 77); // rc is not touched
    EXPECT_EQ(mode, 0x23);
    mode = 2;
    zrkrdmod(&r.h, &rc, &mode);
    EXPECT_EQ(mode, 0x22); // only the SecurityKind is added
    Bytes rec;
    ASSERT_EQ(r.get(rec), 0);
    EXPECT_EQ(r.get(rec), ZRK_RC_NEXT_FILE);
    mode = 0;
    zrkrdmod(&r.h, &rc, &mode);
    EXPECT_EQ(mode, 0x23);

    int32_t code = 351, value = -1;
    zrkinfo(&r.h, &rc, &code, &value);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(value, 2); // the member being read
    code = 353;
    zrkinfo(&r.h, &rc, &code, &value);
    EXPECT_EQ(rc, ZK_RC_FAIL);
    ZrkControl *empty = nullptr;
    zrkinfo(&empty, &rc, &code, &value);
    EXPECT_EQ(rc, ZK_RC_FAIL);
    zrkrdmod(&empty, &rc, &mode);
    EXPECT_EQ(rc, ZK_RC_FAIL);
}

// A skip from inside a member of a file in sections: the records already
// read from the member skipped do not count against the next member's
// trailer, whether the skip comes from the header, after some records, at
// a block boundary or after the last record (before its trailer).
TEST(ZrkHeader, PositionFromInsideAMemberInSections)
{
    struct Case {
        int32_t mode;
        std::vector<int> skips; // records read of each member before its skip; -1 reads it all
    };
    const Case cases[] = {
        {0x0B, {1, -1, -1}},  {0x0B, {0, -1, -1}}, {0x0B, {3, -1, -1}},  {0x0B, {4, -1, -1}},
        {0x0B, {10, -1, -1}}, {0x0B, {2, 7, -1}},  {0x0B, {-1, 5, -1}},  {0x13, {1, -1, -1}},
        {0x13, {2, 9, -1}},   {0x23, {1, -1, -1}}, {0x23, {6, 3, -1}},   {0x03, {1, -1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " skips " << c.skips[0] << ","
                                        << c.skips[1]);
        const std::string path = fiotest::scratch("possect");
        std::vector<Member> ms(3);
        for (size_t i = 0; i < ms.size(); ++i) {
            ms[i].header = header("m" + std::to_string(i));
            for (int j = 0; j < 10; ++j) {
                std::string s = "member " + std::to_string(i) + " record " + std::to_string(j) + " ";
                s.resize(100, static_cast<char>('a' + j));
                ms[i].records.push_back(text(s));
            }
        }
        OpenArgs a;
        a.mode = c.mode;
        a.recsize = 300;
        a.fixlen = 1;
        a.maxrecords = 3;
        ASSERT_EQ(write_file(path, a, ms), 0);

        Handle r;
        OpenArgs b;
        ASSERT_EQ(open_read(r, path, b), 0);
        const std::string pw = password_for(c.mode, "");
        if (!pw.empty()) {
            ASSERT_EQ(r.pwd(pw), 0);
        }
        for (size_t i = 0; i < ms.size(); ++i) {
            FileHeader f;
            ASSERT_EQ(r.ghd(f), 0) << "member " << i;
            EXPECT_EQ(f.name, ms[i].header.name);
            const int skip = c.skips[i];
            const size_t wanted = skip < 0 ? ms[i].records.size() : static_cast<size_t>(skip);
            Bytes rec;
            for (size_t j = 0; j < wanted; ++j) {
                ASSERT_EQ(r.get(rec), 0) << "member " << i << " record " << j;
                EXPECT_EQ(rec, ms[i].records[j]);
            }
            const bool last = i + 1 == ms.size();
            if (skip >= 0) {
                ASSERT_EQ(r.pos(ZRK_POS_NEXT_FILE), last ? int32_t{ZK_RC_EOF} : 0) << "member " << i;
            } else {
                ASSERT_EQ(r.get(rec), last ? int32_t{ZK_RC_EOF} : int32_t{ZRK_RC_NEXT_FILE}) << "member " << i;
            }
        }
    }
}

// Records put after a flush lie behind the member's trailer, are read as
// the member's, and are counted by the next member's trailer. A skip that
// passes over some of them (from the member's header, from inside it, from
// among them) leaves that trailer's record and byte counts unchecked; the
// members behind it read back with their trailers checked as always.
TEST(ZrkHeader, PositionOverRecordsPutAfterAFlush)
{
    // Each member: 5 records, the flush, 4 records put after it (the last
    // member: 3 records). Blocks of at most 3 records.
    const size_t own[] = {5, 5, 3};
    const size_t after[] = {4, 4, 0};
    struct Case {
        int32_t mode;
        int skip; // records of the first member read before the skip; -1 none
    };
    std::vector<Case> cases;
    for (const int32_t mode : {0x0B, 0x13, 0x23})
        for (const int skip : {-1, 0, 2, 5, 6, 8, 9}) cases.push_back({mode, skip});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " skip after " << c.skip);
        const std::string path = fiotest::scratch("posafter");
        std::vector<std::vector<Bytes>> records(3);
        {
            Handle w;
            OpenArgs a;
            a.mode = c.mode;
            a.recsize = 300;
            a.maxrecords = 3;
            ASSERT_EQ(w.open(path, a), 0);
            const std::string pw = password_for(c.mode, "");
            if (!pw.empty()) {
                ASSERT_EQ(w.pwd(pw), 0);
            }
            for (size_t i = 0; i < 3; ++i) {
                ASSERT_EQ(w.phd(header("m" + std::to_string(i)), 1), 0);
                ASSERT_EQ(w.puh(text("user")), 0);
                for (size_t j = 0; j < own[i] + after[i]; ++j) {
                    std::string s = "member " + std::to_string(i) + " record " + std::to_string(j) + " ";
                    s.resize(60 + 7 * j, static_cast<char>('a' + j));
                    records[i].push_back(text(s));
                    if (j == own[i]) {
                        ASSERT_EQ(w.flu().rc, 0);
                    }
                    ASSERT_EQ(w.put(records[i].back()), 0);
                }
                if (after[i] == 0) {
                    ASSERT_EQ(w.flu().rc, 0);
                }
            }
            ASSERT_EQ(w.cls().rc, 0);
        }

        Handle r;
        OpenArgs b;
        ASSERT_EQ(open_read(r, path, b), 0);
        const std::string pw = password_for(c.mode, "");
        if (!pw.empty()) {
            ASSERT_EQ(r.pwd(pw), 0);
        }
        Bytes rec;
        FileHeader f;
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(r.ghd(f), 0) << "member " << i;
            EXPECT_EQ(f.name, "m" + std::to_string(i));
            const bool skip = i == 0 && c.skip >= 0;
            const size_t wanted = skip ? static_cast<size_t>(c.skip) : records[i].size();
            for (size_t j = 0; j < wanted; ++j) {
                ASSERT_EQ(r.get(rec), 0) << "member " << i << " record " << j;
                EXPECT_EQ(rec, records[i][j]);
            }
            if (skip) {
                ASSERT_EQ(r.pos(ZRK_POS_NEXT_FILE), 0);
            } else {
                ASSERT_EQ(r.get(rec), i == 2 ? int32_t{ZK_RC_EOF} : int32_t{ZRK_RC_NEXT_FILE}) << "member " << i;
            }
        }
    }
}

// Kind 1: a block of fewer than 5 bytes (a member without records, or
// with one empty record) carries the writer's previous check bytes and
// refreshes only the first six of the reader's. After a skip over the
// blocks that set the others, the MAC of that member's trailer is not
// checked; once a block brings its own check bytes, MACs are checked
// again, and every member behind reads back.
TEST(ZrkHeader, PositionThenAShortKind1Block)
{
    struct Case {
        int32_t mode;
        std::vector<size_t> counts; // records of each member
        std::vector<bool> empty;    // the member's records are empty
        int skip;                   // records of the first member read before the skip
    };
    const Case cases[] = {
        {0x13, {4, 0, 3}, {false, false, false}, 0}, {0x13, {4, 0, 3}, {false, false, false}, 2},
        {0x13, {4, 1, 3}, {false, true, false}, 0},  {0x13, {4, 0, 0, 3}, {false, false, false, false}, 1},
        {0x03, {4, 0, 3}, {false, false, false}, 0}, {0x13, {4, 0, 3}, {false, false, false}, -1},
        {0x23, {4, 0, 3}, {false, false, false}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " members " << c.counts.size() << " skip after "
                                        << c.skip << " empty " << c.empty[1]);
        const std::string path = fiotest::scratch("posshort");
        std::vector<std::vector<Bytes>> records(c.counts.size());
        {
            Handle w;
            OpenArgs a;
            a.mode = c.mode;
            a.recsize = 300;
            a.maxrecords = 3;
            ASSERT_EQ(w.open(path, a), 0);
            ASSERT_EQ(w.pwd("pass word"), 0);
            for (size_t i = 0; i < c.counts.size(); ++i) {
                ASSERT_EQ(w.phd(header("m" + std::to_string(i)), 1), 0);
                ASSERT_EQ(w.puh(Bytes{}), 0);
                for (size_t j = 0; j < c.counts[i]; ++j) {
                    records[i].push_back(c.empty[i] ? Bytes{} : text("member " + std::to_string(i) + " record " + std::to_string(j)));
                    ASSERT_EQ(w.put(records[i].back()), 0);
                }
                ASSERT_EQ(w.flu().rc, 0);
            }
            ASSERT_EQ(w.cls().rc, 0);
        }

        Handle r;
        OpenArgs b;
        ASSERT_EQ(open_read(r, path, b), 0);
        ASSERT_EQ(r.pwd("pass word"), 0);
        Bytes rec;
        FileHeader f;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            ASSERT_EQ(r.ghd(f), 0) << "member " << i;
            EXPECT_EQ(f.name, "m" + std::to_string(i));
            const bool skip = i == 0 && c.skip >= 0;
            const size_t wanted = skip ? static_cast<size_t>(c.skip) : records[i].size();
            for (size_t j = 0; j < wanted; ++j) {
                ASSERT_EQ(r.get(rec), 0) << "member " << i << " record " << j;
                EXPECT_EQ(rec, records[i][j]);
            }
            const bool last = i + 1 == c.counts.size();
            if (skip) {
                ASSERT_EQ(r.pos(ZRK_POS_NEXT_FILE), 0);
            } else {
                ASSERT_EQ(r.get(rec), last ? int32_t{ZK_RC_EOF} : int32_t{ZRK_RC_NEXT_FILE}) << "member " << i;
            }
        }
    }
}

// A segment header asked for at once must fit the one piece that is
// written at once: in the printable encoding a longer one is refused by
// zrkpsh itself before anything changes; a shorter one given next is
// written, and every record reads back.
TEST(ZrkHeader, PrintableSegmentHeaderAtOnceFitsOnePiece)
{
    // 61 letters of file header, 1 of name: 2014 segment bytes are 4090 letters.
    struct Case {
        int phd_defer;
        int32_t segment;
        int32_t rc;
    };
    const Case cases[] = {{0, 2100, ZK_CMP_RC_HEADER_LONG}, {1, 2100, ZK_CMP_RC_HEADER_LONG},
                          {0, 2015, ZK_CMP_RC_HEADER_LONG}, {1, 2014, 0},
                          {0, 2014, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "defer " << c.phd_defer << " segment " << c.segment);
        const std::string path = fiotest::scratch("psh7");
        const Bytes segment(static_cast<size_t>(c.segment), 0x5A);
        {
            Handle w;
            ASSERT_NO_FATAL_FAILURE(open_printable(w, path));
            ASSERT_EQ(w.phd(header("a"), c.phd_defer), 0);
            EXPECT_EQ(w.psh(segment, 0), c.rc);
            EXPECT_EQ(w.state(), ZRK_STATE_HEADER_PUT);
            // The segment header's bytes stay valid until the element is written.
            const Bytes shorter = text("short");
            if (c.rc != 0) {
                ASSERT_EQ(w.psh(shorter, 0), 0);
            }
            ASSERT_EQ(w.put(text("first record")), 0);
            ASSERT_EQ(w.put(text("second record")), 0);
            ASSERT_EQ(w.flu().rc, 0);
            ASSERT_EQ(w.cls().rc, 0);
        }
        expect_one_member(path, "a", c.rc == 0 ? segment : text("short"), {text("first record"), text("second record")});
    }
}

// A segment header given with defer 1 is written later, by zrkpuh or, when
// zrkphd asked for the element at once, by the next record, flush or close.
// In the printable encoding one that no header element can hold (its
// letters and an empty user header's four length letters above 32767) is
// refused by zrkpsh itself (56, nothing changes); one above a piece but
// within that is written as an element of several pieces, which reads back
// whole, with no user header.
TEST(ZrkHeader, PrintableSegmentHeaderTheElementMustHold)
{
    // 61 letters of file header, 1 of name: 2 x 16350 + 62 + 4 = 32766.
    struct Case {
        int phd_defer;
        int32_t segment;
        bool user; // zrkpuh with an empty user header
        int32_t rc;
    };
    const Case cases[] = {
        {0, 25202, false, ZK_CMP_RC_HEADER_LONG}, {0, 16351, false, ZK_CMP_RC_HEADER_LONG},
        {0, 16350, false, 0},                     {0, 2015, false, 0},
        {0, 9000, true, 0},                       {1, 16351, true, ZK_CMP_RC_HEADER_LONG},
        {1, 16350, true, 0},                      {0, 100, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "phd defer " << c.phd_defer << " segment " << c.segment << " user "
                                        << c.user);
        const std::string path = fiotest::scratch("psh7hold");
        const Bytes segment = [&] {
            Bytes b(static_cast<size_t>(c.segment));
            for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
            return b;
        }();
        const std::vector<Bytes> records = {text("first record"), text("second record")};
        {
            Handle w;
            ASSERT_NO_FATAL_FAILURE(open_printable(w, path));
            ASSERT_EQ(w.phd(header("a"), c.phd_defer), 0);
            EXPECT_EQ(w.psh(segment, 1), c.rc);
            EXPECT_EQ(w.state(), ZRK_STATE_HEADER_PUT);
            if (c.user) {
                ASSERT_EQ(w.puh(Bytes{}), 0);
            }
            for (const Bytes &rec : records) ASSERT_EQ(w.put(rec), 0);
            ASSERT_EQ(w.flu().rc, 0);
            ASSERT_EQ(w.cls().rc, 0);
        }
        Handle r;
        OpenArgs b;
        ASSERT_EQ(open_read(r, path, b), 0);
        FileHeader f;
        ASSERT_EQ(r.ghd(f), 0);
        EXPECT_EQ(f.name, "a");
        Bytes got;
        ASSERT_EQ(r.gsh(got, 40000), 0);
        EXPECT_EQ(got, c.rc == 0 ? segment : Bytes{});
        // Printable: an empty user header reads back as present (0 bytes),
        // none at all as absent.
        EXPECT_EQ(r.guh(got, 40000), c.user ? 0 : int32_t{ZRK_RC_NO_HEADER});
        EXPECT_TRUE(got.empty());
        Bytes rec;
        for (const Bytes &want : records) {
            ASSERT_EQ(r.get(rec), 0);
            EXPECT_EQ(rec, want);
        }
        EXPECT_EQ(r.get(rec), ZK_RC_EOF);
    }
}

// The container-level exits: this program links its own exk20 and exd20
// (in place of the defaults) and drives their answers.
#include <gtest/gtest.h>

#include "cmp_roundtrip.h"

using namespace cmptest;

extern "C" void exk20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    run_hook(write_hook(), function, answer, record, length, work);
}

extern "C" void exd20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    run_hook(read_hook(), function, answer, record, length, work);
}

namespace {

class CmpExit : public testing::Test {
protected:
    void SetUp() override
    {
        write_hook() = ExitHook{};
        read_hook() = ExitHook{};
    }
    void TearDown() override { SetUp(); }

    static Options with_exit()
    {
        Options o;
        o.recsize = 200;
        o.headers = 0;
        o.write_exit = "EXK20";
        return o;
    }

    // A container of a header and two one-record blocks (three records).
    static void write_three(Writer &w, std::mt19937 &rng)
    {
        ASSERT_EQ(w.phd(Header{}), 0);
        ASSERT_EQ(w.flush(), 0);
        ASSERT_EQ(w.put(segments(rng, {150}), 1), 0);
        ASSERT_EQ(w.flush(), 0);
        ASSERT_EQ(w.put(segments(rng, {150}), 1), 0);
        ASSERT_EQ(w.flush(), 0);
    }
};

const Bytes kFiller = frame8(Bytes{0x00, 0x00, 0x00});

int count_calls(const ExitHook &h, int32_t function)
{
    int n = 0;
    for (const auto &c : h.calls) n += c.function == function;
    return n;
}

} // namespace

TEST_F(CmpExit, WriteExitSeesEveryRecord)
{
    const std::string path = fiotest::scratch("wx");
    std::mt19937 rng(1);
    {
        Writer w(path, with_exit());
        ASSERT_EQ(w.open_rc, 0);
        write_three(w, rng);
        ASSERT_EQ(w.close(), 0);
    }
    const auto &calls = write_hook().calls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].function, ZK_EXIT_OPEN);
    EXPECT_EQ(calls[0].work, path); // the work area holds the ZARKFILE's name
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[1 + i].function, ZK_EXIT_RECORD);
        EXPECT_EQ(calls[1 + i].record, recs[i]); // framed, with its checksum
    }
    EXPECT_EQ(calls[4].function, ZK_EXIT_CLOSE);
}

TEST_F(CmpExit, WriteExitDropsInsertsAndStops)
{
    const std::string path = fiotest::scratch("wx2");
    std::mt19937 rng(2);
    int records = 0;
    Bytes inserted = kFiller;
    write_hook().answer = [&](int32_t f, uint8_t **rec, int32_t *len) -> int32_t {
        if (f != ZK_EXIT_RECORD) return 0;
        ++records;
        if (records == 1) return 4; // drop the header's record
        if (records == 2) {         // insert a record before the first block
            *rec = inserted.data();
            *len = static_cast<int32_t>(inserted.size());
            return 8;
        }
        return 0;
    };
    double pbytes = 0;
    int32_t precords = 0;
    {
        Writer w(path, with_exit());
        write_three(w, rng);
        ASSERT_EQ(w.close(), 0);
        pbytes = w.pbytes;
        precords = w.precords;
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], kFiller);
    EXPECT_EQ(recs[1][6] & 0x8E, 0x8E); // the first block
    // The inserted record is counted as the reader counts it; the dropped
    // record was framed and counted before the exit saw it.
    EXPECT_EQ(precords, 4);
    EXPECT_EQ(pbytes, 200.0 * 3 + kFiller.size());
}

TEST_F(CmpExit, WriteExitAnswers12And16)
{
    for (const int32_t answer : {12, 16}) {
        const std::string path = fiotest::scratch("wx3");
        write_hook().answer = [answer](int32_t f, uint8_t **, int32_t *) { return f == ZK_EXIT_RECORD ? answer : 0; };
        Writer w(path, with_exit());
        ASSERT_EQ(w.phd(Header{}), 0);
        EXPECT_EQ(w.flush(), answer == 12 ? int32_t{ZK_RC_EOF} : int32_t{ZK_CMP_RC_EXIT});
        // Nothing written; the record stays in the buffer.
        EXPECT_LT(w.c->Remaining, w.c->PayloadCapacity);
        write_hook().answer = nullptr;
        w.close();
        EXPECT_EQ(physical_records(path).size(), 1u); // written at the close
    }
    write_hook().answer = [](int32_t f, uint8_t **, int32_t *) { return f == ZK_EXIT_OPEN ? 5 : 0; };
    Writer w(fiotest::scratch("wx4"), with_exit());
    EXPECT_EQ(w.open_rc, ZK_CMP_RC_EXIT);
    EXPECT_EQ(w.c, nullptr);
}

TEST_F(CmpExit, CloseCallAnswering8Twice)
{
    const std::string path = fiotest::scratch("wx5");
    const Bytes extra1 = frame8(Bytes{0x00, 0x00, 0x01}), extra2 = frame8(Bytes{0x00, 0x00, 0x02});
    int closes = 0;
    write_hook().answer = [&](int32_t f, uint8_t **rec, int32_t *len) -> int32_t {
        if (f != ZK_EXIT_CLOSE) return 0;
        ++closes;
        if (closes > 2) return 0;
        EXPECT_EQ(*len, closes == 1 ? 200 : 0);
        const Bytes &b = closes == 1 ? extra1 : extra2;
        *rec = const_cast<uint8_t *>(b.data());
        *len = static_cast<int32_t>(b.size());
        return 8;
    };
    {
        Writer w(path, with_exit());
        ASSERT_EQ(w.phd(Header{}), 0);
        ASSERT_EQ(w.flush(), 0);
        ASSERT_EQ(w.close(), 0);
    }
    EXPECT_EQ(closes, 3);
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1], extra1);
    EXPECT_EQ(recs[2], extra2);

    write_hook().answer = [](int32_t f, uint8_t **, int32_t *) { return f == ZK_EXIT_CLOSE ? 4 : 0; };
    Writer w(fiotest::scratch("wx6"), with_exit());
    ASSERT_EQ(w.phd(Header{}), 0);
    EXPECT_EQ(w.close(), ZK_CMP_RC_EXIT);
}

TEST_F(CmpExit, ReadExitSkipsInsertsAndEnds)
{
    const std::string path = fiotest::scratch("rx");
    std::mt19937 rng(3);
    {
        Writer w(path, [] {
            Options o;
            o.recsize = 200;
            o.headers = 0;
            return o;
        }());
        write_three(w, rng);
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 3u);

    // Skip the first record at the open: the open then reads the block.
    read_hook().answer = [n = 0](int32_t f, uint8_t **, int32_t *) mutable -> int32_t {
        return f == ZK_EXIT_RECORD && n++ == 0 ? 4 : 0;
    };
    {
        Reader r(path, "EXD20");
        ASSERT_EQ(r.open_rc, 0);
        EXPECT_EQ(r.first.kind, ZK_ELEMENT_BLOCK);
        EXPECT_EQ(read_hook().calls[0].function, ZK_EXIT_OPEN);
        EXPECT_EQ(read_hook().calls[0].work, path);
    }
    EXPECT_EQ(count_calls(read_hook(), ZK_EXIT_CLOSE), 1);

    // Insert a filler record before the second record: it is delivered
    // first, and the kept record is shown to the exit again.
    read_hook() = ExitHook{};
    Bytes inserted = kFiller;
    read_hook().answer = [&, n = 0](int32_t f, uint8_t **rec, int32_t *len) mutable -> int32_t {
        if (f != ZK_EXIT_RECORD || ++n != 2) return 0;
        *rec = inserted.data();
        *len = static_cast<int32_t>(inserted.size());
        return 8;
    };
    {
        Reader r(path, "EXD20");
        ASSERT_EQ(r.open_rc, 0);
        const Element e = r.next();
        ASSERT_EQ(e.rc, 0);
        EXPECT_EQ(e.kind, ZK_ELEMENT_BLOCK);
        EXPECT_EQ(r.block().rc, 0);
        EXPECT_EQ(r.c->PhysicalRecords, 3); // the inserted record counts
        const auto &calls = read_hook().calls;
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[2].record, recs[1]);
        EXPECT_EQ(calls[3].record, recs[1]); // shown again
    }

    // 12 to the first record ends the open with 30, to a later one with 11.
    for (const int at : {1, 2}) {
        read_hook() = ExitHook{};
        read_hook().answer = [at, n = 0](int32_t f, uint8_t **, int32_t *) mutable -> int32_t {
            return f == ZK_EXIT_RECORD && ++n == at ? 12 : 0;
        };
        Reader r(path, "EXD20");
        if (at == 1) {
            EXPECT_EQ(r.open_rc, ZK_CMP_RC_EXIT_END);
        } else {
            ASSERT_EQ(r.open_rc, 0);
            EXPECT_EQ(r.next().rc, ZK_CMP_RC_EOF_IN_ELEMENT); // 11 inside the element reader
        }
    }
    // An answer outside the protocol, and one at the close.
    read_hook() = ExitHook{};
    read_hook().answer = [](int32_t f, uint8_t **, int32_t *) { return f == ZK_EXIT_RECORD ? 9 : 0; };
    {
        Reader r(path, "EXD20");
        EXPECT_EQ(r.open_rc, ZK_CMP_RC_EXIT);
    }
    read_hook().answer = [](int32_t f, uint8_t **, int32_t *) { return f == ZK_EXIT_CLOSE ? 9 : 0; };
    Reader r(path, "EXD20");
    ASSERT_EQ(r.open_rc, 0);
    EXPECT_EQ(r.close(), ZK_CMP_RC_EXIT);
}

TEST_F(CmpExit, InsertedRecordsCountInTheTrailers)
{
    // The write exit inserts a filler record before every second record in
    // which an element begins at its start (a record inserted inside an
    // element would break it) and two at the close; the reader counts them
    // alike, so the trailer checks hold.
    std::mt19937 rng(9);
    Bytes inserted = kFiller;
    int closes = 0;
    write_hook().answer = [&, n = 0](int32_t f, uint8_t **rec, int32_t *len) mutable -> int32_t {
        if (f == ZK_EXIT_OPEN) return 0;
        if (f == ZK_EXIT_RECORD && ((*rec)[2] != 0x80 || (*rec)[3] != 0x04 || ++n % 2 != 0)) return 0;
        if (f == ZK_EXIT_CLOSE && ++closes > 2) return 0;
        *rec = inserted.data();
        *len = static_cast<int32_t>(inserted.size());
        return 8;
    };
    Container k;
    k.options.mode = 0x13;
    k.options.recsize = 150;
    k.options.write_exit = "EXK20";
    k.sections = true;
    k.password = "pw";
    std::vector<Member> members;
    for (int i = 0; i < 3; ++i) members.push_back(Member{"m" + std::to_string(i), some_records(rng, 60, 120)});
    const std::string path = fiotest::scratch("count");
    ASSERT_EQ(write_container(path, k, members), 0);
    const auto recs = physical_records(path);
    EXPECT_GT(std::count(recs.begin(), recs.end(), kFiller), 3);
    const ReadResult r = read_container(path, "pw");
    ASSERT_EQ(r.rc, ZK_RC_EOF);
    ASSERT_EQ(r.members.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.members[static_cast<std::size_t>(i)].records, members[static_cast<std::size_t>(i)].records);
}

// A printable record whose length letters claim one byte (or two) more
// than it holds (the read exit delivers it, in front of a longer record
// whose bytes stay in the buffer behind it): the payload is what the
// record holds, the check letter is its last byte, and nothing behind the
// record is read or counted.
TEST_F(CmpExit, PrintableRecordClaimingOneByteMore)
{
    const std::string path = fiotest::scratch("p7more");
    // Behind the header record, a record of 48 blanks (filler).
    Bytes text = printable_header_file(path);
    ASSERT_FALSE(text.empty());
    const std::string filler = "ADA" + std::string(48, ' ') + "A";
    text.insert(text.end(), filler.begin(), filler.end());
    text.push_back('\n');
    fiotest::write_file(path, text);

    // A block element of 40 payload letters: header, pieces abc and de.
    const std::string payload = "tAADxyzDbAAMICAIAC      MAADabcDAACdeC  ";
    ASSERT_EQ(payload.size(), 40u);
    struct Case {
        const char *what;
        std::string record;
        int32_t rc; // of the block read
    };
    const Case cases[] = {
        {"true length", "ACI" + payload + "I", 0},
        {"one more", "ACJ" + payload + "J", 0},
        {"one more, check letter of the true length", "ACJ" + payload + "I", ZK_CMP_RC_CHECK_LETTER},
        {"two more", "ACK" + payload + "K", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        read_hook() = ExitHook{};
        Bytes inserted(k.record.begin(), k.record.end());
        read_hook().answer = [&, n = 0](int32_t f, uint8_t **rec, int32_t *len) mutable -> int32_t {
            if (f != ZK_EXIT_RECORD || ++n != 2) return 0;
            *rec = inserted.data();
            *len = static_cast<int32_t>(inserted.size());
            return 8;
        };
        Reader r(path, "EXD20");
        ASSERT_EQ(r.open_rc, 0);
        const double before = r.c->PhysicalBytes;
        const Element e = r.next();
        if (k.rc != 0) {
            EXPECT_EQ(e.rc, k.rc);
            continue;
        }
        ASSERT_EQ(e.rc, 0);
        ASSERT_EQ(e.kind, ZK_ELEMENT_BLOCK);
        EXPECT_EQ(r.c->PhysicalBytes - before, 44.0); // the record as it is
        const GotBlock b = r.block();
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(b.block, (Bytes{0, 3, 'a', 'b', 'c', 0, 2, 'd', 'e'}));
        EXPECT_EQ(r.next().rc, ZK_RC_EOF); // the filler record, then the end
    }
}

// Members and section trailers in the file: the counters of the trailers
// (a trailer spilling into the next record), member numbers, the final
// totals, the trailer checks while reading (ShowLevel 2, the trailer-check
// switch after positioning and after a block read), passwords, cmpset and
// cmpinfo.
#include <gtest/gtest.h>

#include <functional>

#include "cmp_roundtrip.h"

using namespace cmptest;

namespace {

constexpr int32_t kRecord = 200;

uint64_t be64_at(const Bytes &b, std::size_t at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}


struct Trailer {
    uint8_t type = 0;
    uint32_t member = 0;
    uint64_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};

// The section trailers (no security) in the payload stream, in order.
std::vector<Trailer> trailers(const std::string &path)
{
    const Bytes p = payloads(path);
    std::vector<Trailer> out;
    for (std::size_t i = 0; i + 48 <= p.size(); ++i) {
        if (p[i] == 0x00 && p[i + 1] == 0x80 && p[i + 2] == 45 && (p[i + 3] == 0x07 || p[i + 3] == 0x0F)) {
            Trailer t;
            t.type = p[i + 3];
            t.member = static_cast<uint32_t>(p[i + 4]) << 24 | p[i + 5] << 16 | p[i + 6] << 8 | p[i + 7];
            t.c1 = be64_at(p, i + 16);
            t.c2 = be64_at(p, i + 24);
            t.c3 = be64_at(p, i + 32);
            t.c4 = be64_at(p, i + 40);
            out.push_back(t);
            i += 47;
        }
    }
    return out;
}

// Rewrites the checksum of every record of a fix-framed binary file (after
// bytes of it were changed).
void refresh_checksums(const std::string &path)
{
    Bytes f = fiotest::read_file(path);
    for (std::size_t at = 0; at + kRecord <= f.size(); at += kRecord) {
        Bytes r(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
        if (r[2] == 0x80 && r[3] == 0x04 && r[4] == 0x02) r[4] = 0x00;
        const uint16_t s = sum_of(r);
        f[at + kRecord - 2] = static_cast<uint8_t>(s >> 8);
        f[at + kRecord - 1] = static_cast<uint8_t>(s);
    }
    fiotest::write_file(path, f);
}

// Adds delta to the 64-bit counter at body offset off (c1 13, c2 21, c3
// 29, c4 37) of the n-th trailer (counting from 0) in the file.
void tamper_trailer(const std::string &path, int n, int off, int delta)
{
    Bytes f = fiotest::read_file(path);
    int seen = -1;
    for (std::size_t i = 0; i + 48 <= f.size(); ++i) {
        if (f[i] == 0x00 && f[i + 1] == 0x80 && f[i + 2] == 45 && (f[i + 3] == 0x07 || f[i + 3] == 0x0F) &&
            ++seen == n) {
            ASSERT_LE(i % kRecord + 48, static_cast<std::size_t>(kRecord - 2)) << "a trailer split over records";
            f[i + 3 + static_cast<std::size_t>(off) + 7] = static_cast<uint8_t>(f[i + 3 + static_cast<std::size_t>(off) + 7] + delta);
            break;
        }
    }
    ASSERT_EQ(seen, n) << "trailer not found within one record";
    fiotest::write_file(path, f);
    refresh_checksums(path);
}

Options sections_options()
{
    Options o;
    o.mode = 3;
    o.recsize = kRecord;
    o.headers = 2;
    return o;
}

// One member of one synthetic adc block of d bytes (count 1).
void write_members(const std::string &path, const std::vector<int32_t> &blocks_d)
{
    std::mt19937 rng(1);
    Writer w(path, sections_options());
    ASSERT_EQ(w.open_rc, ZK_RC_EOF);
    int32_t records = 0;
    double bytes = 0;
    for (const int32_t d : blocks_d) {
        Header h;
        h.name = "";
        ASSERT_EQ(w.phd(h, 1), 0);
        ASSERT_EQ(w.puh({}), 0);
        ASSERT_EQ(w.put(random_bytes(rng, static_cast<std::size_t>(d)), 1, 0), 0);
        records += 1;
        bytes += 1000;
        const uint8_t flag = 0;
        passcount(w.c, &records, &bytes, &flag);
        ASSERT_EQ(w.flush(), 0);
    }
    const uint8_t flag = 1;
    passcount(w.c, &records, &bytes, &flag);
    ASSERT_EQ(w.close(), 0);
}

// Reads the rest of the file element by element, handing the container
// the counts the writer passed (1 record and 1000 bytes a block); the code
// that ends it. after_block sees the reader after each block.
int32_t read_rest(Reader &r, const std::function<void(Reader &)> &after_block = nullptr)
{
    int32_t records = 0;
    double bytes = 0;
    int32_t rc = 0;
    for (int guard = 0; rc == 0 && guard < 1000; ++guard) {
        const uint8_t flag = 0;
        passcount(r.c, &records, &bytes, &flag);
        const Element e = r.next();
        rc = e.rc;
        if (rc == 0 && e.kind == ZK_ELEMENT_BLOCK) {
            const GotBlock b = r.block();
            rc = b.rc;
            records += b.count;
            bytes += 1000;
            if (after_block) after_block(r);
        }
    }
    return rc;
}

// Reads every element, with the counts the writer passed: 0 or the code.
int32_t read_members(const std::string &path, int32_t show = 1, bool position_first = false,
                     int32_t *member_out = nullptr)
{
    Reader r(path, " ", show);
    if (r.open_rc != ZK_RC_EOF) return 1000 + r.open_rc;
    int32_t rc = 0;
    if (position_first) rc = r.position().rc;
    if (rc == 0) rc = read_rest(r);
    if (member_out != nullptr) {
        const int32_t code = ZK_CMP_RC_COUNTER;
        int32_t irc = 0;
        cmpinfo(&r.c, &irc, &code, member_out);
    }
    return rc;
}

} // namespace

TEST(CmpMembers, TrailerCountersAndTheFifthRecord)
{
    // After the member's header element 143 of 194 payload bytes are left;
    // a block element of D + 50 bytes then leaves 48 bytes of the fourth
    // record for the trailer (it fits) or 47 (it spills into a fifth).
    for (const int32_t d : {627, 628}) {
        const std::string path = fiotest::scratch("c34");
        write_members(path, {d});
        const auto t = trailers(path);
        ASSERT_EQ(t.size(), 2u);
        const uint64_t records = d == 627 ? 4 : 5;
        EXPECT_EQ(t[0].type, 0x07);
        EXPECT_EQ(t[0].member, 1u);
        EXPECT_EQ(t[0].c1, 1000u);
        EXPECT_EQ(t[0].c2, 1u);
        EXPECT_EQ(t[0].c4, records);
        EXPECT_EQ(t[0].c3, records * kRecord);
        // The final trailer carries the totals and is the last record.
        EXPECT_EQ(t[1].type, 0x0F);
        EXPECT_EQ(t[1].c4, records + 1);
        EXPECT_EQ(t[1].c3, (records + 1) * kRecord);
        EXPECT_EQ(fiotest::read_file(path).size(), (records + 1) * kRecord);
        EXPECT_EQ(read_members(path), ZK_RC_EOF);
    }
}

TEST(CmpMembers, MemberNumbersAndTotals)
{
    const std::string path = fiotest::scratch("m13");
    write_members(path, {100, 700, 50});
    const auto t = trailers(path);
    ASSERT_EQ(t.size(), 4u);
    uint64_t c3 = 0, c4 = 0;
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(t[static_cast<std::size_t>(m)].member, static_cast<uint32_t>(m + 1));
        EXPECT_EQ(t[static_cast<std::size_t>(m)].c1, 1000u); // since the previous flush
        EXPECT_EQ(t[static_cast<std::size_t>(m)].c2, 1u);
        c3 += t[static_cast<std::size_t>(m)].c3;
        c4 += t[static_cast<std::size_t>(m)].c4;
    }
    EXPECT_EQ(t[3].member, 3u);
    EXPECT_EQ(t[3].c1, 3000u);
    EXPECT_EQ(t[3].c2, 3u);
    EXPECT_EQ(t[3].c3, c3 + kRecord);
    EXPECT_EQ(t[3].c4, c4 + 1);
    // The member header of the third header element carries 3.
    const Bytes p = payloads(path);
    const Bytes third = {0x00, 0x0D, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00};
    EXPECT_NE(std::search(p.begin(), p.end(), third.begin(), third.end()), p.end());
    EXPECT_EQ(read_members(path), ZK_RC_EOF);
}

TEST(CmpMembers, TrailerChecksWhileReading)
{
    const std::string clean = fiotest::scratch("tc");
    write_members(clean, {100, 300, 20});
    ASSERT_EQ(read_members(clean), ZK_RC_EOF);
    const std::string path = fiotest::scratch("tc2");
    struct Case {
        int trailer, field;
        int32_t rc, rc_show2, member;
    };
    const Case cases[] = {
        {1, 13, ZK_CMP_RC_COUNTER, ZK_RC_EOF, 2}, // c1 of member 2
        {1, 21, ZK_CMP_RC_COUNTER, ZK_RC_EOF, 2}, // c2
        {0, 29, ZK_CMP_RC_COUNTER, ZK_RC_EOF, 1}, // c3
        {2, 37, ZK_CMP_RC_COUNTER, ZK_RC_EOF, 3}, // c4
        {3, 13, ZK_CMP_RC_COUNTER, ZK_RC_EOF, 3}, // the final c1
        {1, 1, ZK_CMP_RC_MEMBER, ZK_CMP_RC_MEMBER, 2},   // member number (low byte of the field)
    };
    for (const auto &k : cases) {
        fiotest::write_file(path, fiotest::read_file(clean));
        if (k.field == 1) {
            tamper_trailer(path, k.trailer, -3, 1); // the member number's low byte
        } else {
            tamper_trailer(path, k.trailer, k.field, 1);
        }
        int32_t member = -1;
        EXPECT_EQ(read_members(path, 1, false, &member), k.rc) << k.trailer << " " << k.field;
        EXPECT_EQ(member, k.member) << k.trailer << " " << k.field;
        EXPECT_EQ(read_members(path, 2), k.rc_show2) << k.trailer << " " << k.field; // ShowLevel 2
    }
}

TEST(CmpMembers, TrailerCheckSwitch)
{
    const std::string clean = fiotest::scratch("sw");
    write_members(clean, {100, 300, 20});
    const std::string path = fiotest::scratch("sw2");
    // The trailer met while positioning (switch 1) is checked for the
    // container counters only; once a block is read (switch 2) intermediate
    // trailers are checked again, and the final trailer's record and byte
    // counters are not.
    struct Case {
        int trailer, field;
        int32_t position_rc, rc;
    };
    const Case cases[] = {{0, 13, 0, ZK_RC_EOF},
                          {0, 29, ZK_CMP_RC_COUNTER, ZK_CMP_RC_COUNTER},
                          {1, 13, 0, ZK_CMP_RC_COUNTER},
                          {3, 21, 0, ZK_RC_EOF},
                          {3, 37, 0, ZK_CMP_RC_COUNTER}};
    for (const auto &k : cases) {
        fiotest::write_file(path, fiotest::read_file(clean));
        tamper_trailer(path, k.trailer, k.field, 1);
        Reader r(path);
        ASSERT_EQ(r.open_rc, ZK_RC_EOF);
        int32_t rc = r.position().rc; // past member 1
        EXPECT_EQ(rc, k.position_rc) << k.trailer << " " << k.field;
        if (rc != 0) continue;
        EXPECT_EQ(r.c->TrailerCheck, 1);
        // The reader delivers members 2 and 3 only.
        rc = read_rest(r, [](Reader &rd) { EXPECT_EQ(rd.c->TrailerCheck, 2); });
        EXPECT_EQ(rc, k.rc) << k.trailer << " " << k.field;
    }
}

TEST(CmpMembers, FileEndingAtAMemberBoundary)
{
    const std::string path = fiotest::scratch("end");
    write_members(path, {100, 300});
    Bytes f = fiotest::read_file(path);
    // Drop the final trailer's record: the file ends behind member 2's trailer.
    f.resize(f.size() - kRecord);
    fiotest::write_file(path, f);
    EXPECT_EQ(read_members(path), ZK_CMP_RC_TRAILER_MISSING);
}

TEST(CmpMembers, Passwords)
{
    const std::string path = fiotest::scratch("pw");
    Options o = sections_options();
    o.mode = 0x23;
    Writer w(path, o);
    EXPECT_EQ(w.password(std::string(65, 'p')), ZK_CMP_RC_PASSWORD);
    EXPECT_EQ(w.password(""), ZK_CMP_RC_PASSWORD); // an empty one on write
    EXPECT_EQ(w.c->PasswordSet, 0);
    EXPECT_EQ(w.password(std::string(64, 'p')), 0);
    EXPECT_EQ(w.password("second"), 0); // replaces the keys
    EXPECT_EQ(w.c->PasswordGiven, 6);
    w.close();

    // Kind 1 switched on by the password, also with cut records.
    Options cut;
    cut.mode = 3;
    cut.fixlen = 0;
    cut.framing = Framing::Variable;
    Writer v(fiotest::scratch("pwcut"), cut);
    EXPECT_EQ(v.password("pw"), 0);
    EXPECT_EQ(v.c->SecurityKind, ZK_SECURITY_KIND1);
    EXPECT_EQ(v.c->SectionState, 1);

    // The second password is the one the file was written with.
    std::mt19937 rng(3);
    Container k;
    k.options = sections_options();
    k.options.mode = 0x13;
    k.sections = true;
    k.password = "first";
    const std::vector<Member> members = {Member{"a", some_records(rng, 50, 100)}};
    const std::string p2 = fiotest::scratch("pw2");
    k.first_password = "first";
    k.password = "second";
    ASSERT_EQ(write_container(p2, k, members), 0);
    EXPECT_EQ(read_container(p2, "second").rc, ZK_RC_EOF);
    EXPECT_EQ(read_container(p2, "first").rc, ZK_CMP_RC_PASSWORD);
    k.first_password.clear();
    k.password = "first";
    // An empty password is accepted on read (and does not open the file).
    ASSERT_EQ(write_container(p2, k, members), 0);
    Reader r(p2);
    EXPECT_EQ(r.password(""), 0);
    EXPECT_EQ(r.password(std::string(65, 'x')), ZK_CMP_RC_PASSWORD);
    r.close();
    EXPECT_EQ(read_container(p2, "first").rc, ZK_RC_EOF);
}

TEST(CmpMembers, SetAndInfo)
{
    const std::string path = fiotest::scratch("set");
    write_members(path, {100});
    Reader r(path);
    int32_t rc = -9, value = -1;
    const int32_t one = 1, zero = 0, two = 2;
    cmpset(&r.c, &rc, &one, &one);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.c->TrailerCheck, 1);
    cmpset(&r.c, &rc, &one, &zero);
    EXPECT_EQ(rc, ZK_CMP_RC_OPTION_VALUE);
    cmpset(&r.c, &rc, &two, &one);
    EXPECT_EQ(rc, ZK_CMP_RC_OPTION);
    for (const int32_t code : {351, 352}) {
        cmpinfo(&r.c, &rc, &code, &value);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(value, 1);
    }
    for (const int32_t code : {350, 353}) {
        cmpinfo(&r.c, &rc, &code, &value);
        EXPECT_EQ(rc, ZK_RC_FAIL);
    }
    // A flush of a read container gives the statistics only.
    int32_t t = 0, pr = -1, lo = -1, hi = -1;
    cmpflu(&r.c, &rc, &t, &pr, &lo, &hi);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pr, r.c->PhysicalRecords);
    EXPECT_EQ(lo, static_cast<int32_t>(r.c->PhysicalBytes));
    EXPECT_EQ(hi, 0);
    EXPECT_GT(t, 0);
    CmpControl *none = nullptr;
    cmpset(&none, &rc, &one, &one);
    EXPECT_EQ(rc, ZK_RC_FAIL);
    cmpflu(&none, &rc, &t, &pr, &lo, &hi);
    EXPECT_EQ(rc, ZK_RC_FAIL);
    cmpcls(&none, &rc, &t, &pr, &lo, &hi);
    EXPECT_EQ(rc, ZK_RC_FAIL);
}

TEST(CmpMembers, PositionReportsTheSecurityKind)
{
    std::mt19937 rng(5);
    Container k;
    k.options = sections_options();
    k.options.mode = 0x23;
    k.sections = true;
    k.password = "pw";
    const std::vector<Member> members = {Member{"a", some_records(rng, 30, 100)}, Member{"b", some_records(rng, 30, 100)}};
    const std::string path = fiotest::scratch("posaes");
    ASSERT_EQ(write_container(path, k, members), 0);
    Reader r(path);
    ASSERT_EQ(r.open_rc, ZK_RC_EOF);
    ASSERT_EQ(r.password("pw"), 0);
    const Element e = r.position();
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.kind, ZK_ELEMENT_HEADER);
    EXPECT_EQ(e.mode, 0x23);
    EXPECT_EQ(r.c->ContainerMethod, ZK_METHOD_ADC); // the method alone
    EXPECT_EQ(r.header().name, "b");
    // Its blocks open with the password.
    const Element n = r.next();
    ASSERT_EQ(n.rc, 0);
    EXPECT_EQ(n.kind, ZK_ELEMENT_BLOCK);
    const GotBlock b = r.block();
    EXPECT_EQ(b.rc, 0);
    EXPECT_GT(b.count, 0);
}

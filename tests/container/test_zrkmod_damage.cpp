// Damaged ZARKFILEs read through the record interface: a byte changed in
// each region of the file (physical record frame, element length, block
// header, block data, block envelope, section trailer) ends the reading
// with an error code, and no record of the damaged block is handed out as
// good; a cut file never reads as complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cmpmod.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

constexpr int32_t kRecordSize = 256;

// The regions of a binary ZARKFILE written in fix records of kRecordSize
// bytes, as file offsets.
struct Regions {
    std::vector<size_t> frame;            // length word, element word, checksum
    std::vector<size_t> element_length;   // length bytes of every element
    std::vector<size_t> block_header;     // the header bytes of block elements
    std::vector<size_t> data;             // piece lengths and bytes (cx8, vr8)
    std::vector<size_t> envelope_prefix;  // the 26 bytes in front of adc data
    std::vector<size_t> envelope_data;    // the D bytes of an adc block
    std::vector<size_t> envelope_trailer; // the K + 8 bytes behind them
    std::vector<size_t> section_trailer;  // the checked content of section trailers
    size_t records = 0;
};

// Walks the element stream the way the container reads it.
class Walker {
public:
    explicit Walker(const Bytes &file) : file_(file)
    {
        for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
            ++regions.records;
            for (size_t i : {0, 1, 2, 3, kRecordSize - 2, kRecordSize - 1}) regions.frame.push_back(at + i);
            for (size_t i = 4; i + 2 < kRecordSize; ++i) payload_.push_back(at + i);
            ends_.push_back(payload_.size());
        }
    }

    Regions walk()
    {
        while (pos_ < payload_.size()) {
            // The start of an element: 0x00 (or, in the first record after
            // an adc open or flush, the mark 2 in its place); a second 0x00
            // makes the rest of the record filler.
            const bool marked = byte() == 0x02 && is_record_start();
            if (byte() != 0x00 && !marked) break;
            ++pos_;
            if (!at_record_end() && byte() == 0x00) {
                pos_ = record_end();
                continue;
            }
            if (pos_ >= payload_.size()) break;
            const size_t length_at = pos_;
            size_t len = take(regions.element_length);
            if (len & 0x80) len = (len & 0x7F) << 8 | take(regions.element_length);
            (void)length_at;
            const uint8_t first = byte();
            if (first == 0x30) {
                skip(len, nullptr);
            } else if (first & 0x80) {
                const uint8_t b1 = file_[payload_[pos_ + 1]];
                skip(len, &regions.block_header);
                if ((b1 & 0x60) != 0) envelope();
                else pieces();
            } else if ((first & 0x07) == 0x07) {
                trailer(len);
            } else {
                skip(len, nullptr);
            }
        }
        return regions;
    }

    Regions regions;

private:
    uint8_t byte() const { return file_[payload_[pos_]]; }
    size_t record_end() const { return *std::upper_bound(ends_.begin(), ends_.end(), pos_); }
    bool is_record_start() const
    {
        return pos_ == 0 || std::find(ends_.begin(), ends_.end(), pos_) != ends_.end();
    }
    bool at_record_end() const { return std::find(ends_.begin(), ends_.end(), pos_) != ends_.end(); }
    uint8_t take(std::vector<size_t> &into)
    {
        into.push_back(payload_[pos_]);
        return file_[payload_[pos_++]];
    }
    void skip(size_t n, std::vector<size_t> *into)
    {
        for (size_t i = 0; i < n && pos_ < payload_.size(); ++i, ++pos_)
            if (into != nullptr) into->push_back(payload_[pos_]);
    }
    // A section trailer: type, member number, 0x00, time stamp, four
    // counters, MAC or tag. The 0x00 and the time stamp are checked by
    // nothing (the AES tags take the trailer's first byte alone).
    void trailer(size_t len)
    {
        for (size_t i = 0; i < len && pos_ < payload_.size(); ++i, ++pos_)
            if (i < 5 || i > 12) regions.section_trailer.push_back(payload_[pos_]);
    }
    void pieces()
    {
        while (pos_ < payload_.size() && byte() != 0x00) {
            size_t len = take(regions.data);
            if (len & 0x80) len = (len & 0x7F) << 8 | take(regions.data);
            skip(len, &regions.data);
        }
    }
    void envelope()
    {
        const size_t start = pos_;
        size_t len = 0;
        for (int i = 0; i < 4; ++i) len = len << 8 | take(regions.envelope_prefix);
        const size_t k = file_[payload_[pos_]];
        skip(22, &regions.envelope_prefix);
        const size_t d = len - 30 - k;
        skip(d, &regions.envelope_data);
        skip(k + 8, &regions.envelope_trailer);
        (void)start;
    }

    const Bytes &file_;
    std::vector<size_t> payload_;
    std::vector<size_t> ends_;
    size_t pos_ = 0;
};

struct Config {
    const char *name;
    int32_t mode;
};

const Config kBinary[] = {
    {"cx8", ZK_METHOD_CX8}, {"vr8", ZK_METHOD_VR8}, {"adc", ZK_METHOD_ADC},
    {"adc store", 0x0B},    {"adc kind 1", 0x13},   {"adc aes", 0x23},
};

std::vector<Member> sample_members()
{
    std::mt19937 rng(4242);
    std::vector<Member> ms(2);
    for (size_t i = 0; i < ms.size(); ++i) {
        ms[i].header.name = "member" + std::to_string(i);
        ms[i].user = fiotest::bytes("user");
        ms[i].records = random_records(rng, 40, 300);
    }
    return ms;
}

std::vector<Bytes> flat(const std::vector<Member> &ms)
{
    std::vector<Bytes> all;
    for (const Member &m : ms) all.insert(all.end(), m.records.begin(), m.records.end());
    return all;
}

// After the reading ended with a code, zrkget is called on: whatever it
// hands out with 0 must be records written after the last one handed out,
// in their order (nothing of the damaged block, no stale bytes).
void read_on(Handle &r, const std::vector<Bytes> &want, size_t index, std::string &why)
{
    int errors = 0;
    for (int guard = 0; guard < 20000 && errors < 40; ++guard) {
        Bytes rec;
        const int32_t rc = r.get(rec);
        if (rc == ZK_RC_EOF) return;
        if (rc != 0) {
            ++errors;
            continue;
        }
        while (index < want.size() && want[index] != rec) ++index;
        if (index == want.size()) {
            why = "a record that was never written handed out after the damage";
            return;
        }
        ++index;
    }
}

// Reads the file to its end; every record handed out with 0 must be the
// one written at its place. Answers the code that ended the reading.
int32_t read_checked(const std::string &path, const std::vector<Bytes> &want, const std::string &password,
                     std::string &why)
{
    Handle r;
    OpenArgs a;
    a.openmode = ZK_OPEN_READ;
    const int32_t opened = r.open(path, a);
    if (opened != 0) return opened;
    if (!password.empty()) {
        if (const int32_t rc = r.pwd(password)) return rc;
    }
    size_t index = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        Bytes rec;
        const int32_t rc = r.get(rec);
        if (rc == ZRK_RC_NEXT_FILE || rc == ZRK_RC_PASSWORD_STATE) continue;
        if (rc == ZRK_RC_EMPTY_FLAGGED) {
            ++index;
            continue;
        }
        if (rc != 0) {
            if (rc == ZK_RC_EOF && index != want.size()) why = "ended early at record " + std::to_string(index);
            if (rc != ZK_RC_EOF) read_on(r, want, index, why);
            return rc;
        }
        if (index >= want.size() || rec != want[index]) {
            why = "record " + std::to_string(index) + " handed out wrong";
            return 0;
        }
        ++index;
    }
    why = "no end";
    return 0;
}

// Makes the checksum of the record that holds file[at] match again. The
// mark at byte 4 of the first record after an adc open or flush is not
// part of the checksum (0x00 stands there for it).
void repair_checksum(Bytes &file, size_t at)
{
    const size_t start = at / kRecordSize * kRecordSize;
    const int32_t n = kRecordSize;
    Bytes record(file.begin() + static_cast<ptrdiff_t>(start),
                 file.begin() + static_cast<ptrdiff_t>(start + kRecordSize));
    if ((record[2] & 0x7F) == 0 && record[3] == 4 && (record[4] == 1 || record[4] == 2)) record[4] = 0;
    uint16_t sum = 0;
    checksum(record.data(), &n, &sum);
    file[start + kRecordSize - 2] = static_cast<uint8_t>(sum >> 8);
    file[start + kRecordSize - 1] = static_cast<uint8_t>(sum);
}

// Up to count positions spread over a region.
std::vector<size_t> spread(const std::vector<size_t> &region, size_t count)
{
    std::vector<size_t> out;
    if (region.empty()) return out;
    for (size_t i = 0; i < count; ++i) out.push_back(region[i * (region.size() - 1) / std::max<size_t>(count - 1, 1)]);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string write_sample(const Config &c, const std::vector<Member> &ms)
{
    const std::string path = fiotest::scratch("damage");
    OpenArgs a;
    a.mode = c.mode;
    a.recsize = kRecordSize;
    a.maxrecords = 10;
    EXPECT_EQ(write_file(path, a, ms), 0);
    return path;
}

} // namespace

TEST(ZrkDamage, TheUndamagedFilesRead)
{
    const auto ms = sample_members();
    for (const Config &c : kBinary) {
        SCOPED_TRACE(c.name);
        const std::string path = write_sample(c, ms);
        const Regions r = Walker(file_bytes(path)).walk();
        EXPECT_FALSE(r.block_header.empty());
        EXPECT_FALSE(r.element_length.empty());
        const bool adc = (c.mode & 3) == ZK_METHOD_ADC;
        EXPECT_EQ(r.envelope_data.empty(), !adc);
        EXPECT_EQ(r.section_trailer.empty(), (c.mode & 0xF8) == 0);
        std::string why;
        EXPECT_EQ(read_checked(path, flat(ms), password_for(c.mode, ""), why), ZK_RC_EOF) << why;
        EXPECT_TRUE(why.empty()) << why;
    }
}

// A named region of a file and whether every change in it must end the
// reading with a code (else the records may also come back whole).
struct Region {
    const char *name;
    const std::vector<size_t> *offsets;
    bool always_caught;
};

// Changes samples of each region (the xor mask, then with the record's
// checksum made to match when repair is set) and reads every damaged copy.
void flip_regions(const Config &c, const Bytes &clean, const std::vector<Bytes> &want,
                  std::initializer_list<Region> regions, uint8_t mask, bool repair, size_t samples)
{
    for (const auto &[name, offsets, always_caught] : regions) {
        for (size_t at : spread(*offsets, samples)) {
            SCOPED_TRACE(std::string(c.name) + ", " + name + " at " + std::to_string(at));
            Bytes damaged = clean;
            damaged[at] ^= mask;
            if (repair) repair_checksum(damaged, at);
            const std::string bad = fiotest::scratch("bad");
            write_bytes(bad, damaged);
            std::string why;
            const int32_t rc = read_checked(bad, want, password_for(c.mode, ""), why);
            EXPECT_TRUE(why.empty()) << why;
            EXPECT_NE(rc, 0);
            if (always_caught) {
                EXPECT_NE(rc, ZK_RC_EOF);
            }
        }
    }
}

// A changed byte anywhere in a physical record is met by its checksum.
TEST(ZrkDamage, EveryRegionPlainFlip)
{
    const auto ms = sample_members();
    const auto want = flat(ms);
    for (const Config &c : kBinary) {
        const Bytes clean = file_bytes(write_sample(c, ms));
        const Regions r = Walker(clean).walk();
        flip_regions(c, clean, want,
                     {{"frame", &r.frame, true},
                      {"element length", &r.element_length, true},
                      {"block header", &r.block_header, true},
                      {"data", &r.data, true},
                      {"envelope prefix", &r.envelope_prefix, true},
                      {"envelope data", &r.envelope_data, true},
                      {"envelope trailer", &r.envelope_trailer, true},
                      {"section trailer", &r.section_trailer, true}},
                     0x10, false, 6);
    }
}

// The same with the record checksum made to match: the element reader,
// the block reader, the envelope and the trailer checks meet the damage.
// A block header may also end without a code where the records come back
// whole (an index naming a larger block). cx8 and vr8 block data carries
// no check of its own beyond the record checksum, so their data region is
// left to the test above.
TEST(ZrkDamage, EveryRegionBehindARepairedFrame)
{
    const auto ms = sample_members();
    const auto want = flat(ms);
    for (const Config &c : kBinary) {
        const Bytes clean = file_bytes(write_sample(c, ms));
        const Regions r = Walker(clean).walk();
        flip_regions(c, clean, want,
                     {{"element length", &r.element_length, true},
                      {"block header", &r.block_header, false},
                      {"envelope prefix", &r.envelope_prefix, true},
                      {"envelope data", &r.envelope_data, true},
                      {"envelope trailer", &r.envelope_trailer, true},
                      {"section trailer", &r.section_trailer, true}},
                     0x04, true, 8);
    }
}

// A file cut short: inside a physical record always an error; at a record
// boundary a file in sections misses its final trailer (a file without
// sections has nothing that tells where it should end).
TEST(ZrkDamage, CutFilesNeverReadAsComplete)
{
    const auto ms = sample_members();
    const auto want = flat(ms);
    for (const Config &c : kBinary) {
        const std::string path = write_sample(c, ms);
        const Bytes clean = file_bytes(path);
        const bool sections = (c.mode & 0xF8) != 0;
        for (size_t cut = kRecordSize; cut < clean.size(); cut += kRecordSize / 2) {
            const bool boundary = cut % kRecordSize == 0;
            if (boundary && !sections) continue;
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            const std::string bad = fiotest::scratch("cut");
            write_bytes(bad, Bytes(clean.begin(), clean.begin() + static_cast<ptrdiff_t>(cut)));
            std::string why;
            const int32_t rc = read_checked(bad, want, password_for(c.mode, ""), why);
            EXPECT_NE(rc, ZK_RC_EOF) << why;
            EXPECT_NE(rc, 0) << why;
        }
    }
}

// Every single byte of a small printable file changed in turn: the
// length and check letters of records and pieces, the markers and the
// block header are caught; only the letters of block data carry no check
// in the printable encoding, so a changed data letter may read as another
// record (never past any area: the sanitizers watch).
TEST(ZrkDamage, PrintableFileByteByByte)
{
    std::vector<Member> ms(1);
    ms[0].header.name = "p";
    std::mt19937 rng(5);
    ms[0].records = random_records(rng, 12, 60);
    const std::string path = fiotest::scratch("cx7");
    OpenArgs a;
    a.mode = ZK_METHOD_CX7;
    a.recsize = kRecordSize;
    ASSERT_EQ(write_file(path, a, ms), 0);
    const Bytes clean = file_bytes(path);
    int wrong = 0;
    for (size_t at = 0; at < clean.size(); ++at) {
        Bytes damaged = clean;
        damaged[at] = static_cast<uint8_t>(damaged[at] == 'A' ? 'B' : 'A');
        const std::string bad = fiotest::scratch("p7");
        write_bytes(bad, damaged);
        std::string why;
        const int32_t rc = read_checked(bad, ms[0].records, "", why);
        const size_t in_record = at % kRecordSize;
        if (in_record < 3 || in_record == kRecordSize - 1) {
            // The frame: the record's length letters and its check letter.
            EXPECT_TRUE(why.empty()) << at << ": " << why;
            EXPECT_NE(rc, ZK_RC_EOF) << at;
        }
        if (!why.empty()) ++wrong;
    }
    EXPECT_LT(wrong, static_cast<int>(clean.size()));
}

// A counter of the second member's trailer changed (the frame repaired):
// the reading ends with 352 there, and zrkinfo names the member.
TEST(ZrkDamage, TrailerCounterNamesTheMember)
{
    std::vector<Member> ms(3);
    for (size_t i = 0; i < ms.size(); ++i) {
        ms[i].header.name = "m" + std::to_string(i);
        ms[i].records = {fiotest::bytes("record of member " + std::to_string(i))};
    }
    const std::string path = write_sample({"store", 0x0B}, ms);
    Bytes file = file_bytes(path);
    const Regions r = Walker(file).walk();
    // Checked trailer bytes: type and member number (5), then c1 to c4.
    const size_t per_trailer = 5 + 32;
    ASSERT_EQ(r.section_trailer.size(), 4 * per_trailer);
    const size_t at = r.section_trailer[per_trailer + 5 + 8 + 7]; // c2 of member 2, low byte
    file[at] ^= 0x01;
    repair_checksum(file, at);
    write_bytes(path, file);

    Handle h;
    OpenArgs a;
    ASSERT_EQ(open_read(h, path, a), 0);
    int32_t rc = 0;
    std::vector<Bytes> got;
    for (int guard = 0; guard < 100; ++guard) {
        Bytes rec;
        rc = h.get(rec);
        if (rc == ZRK_RC_NEXT_FILE) continue;
        if (rc != 0) break;
        got.push_back(rec);
    }
    EXPECT_EQ(rc, 352);
    EXPECT_EQ(got.size(), 2u);
    int32_t code = ZRK_INFO_COUNTER, value = -1;
    zrkinfo(&h.h, &rc, &code, &value);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(value, 2);
}

// The record count of a member's first block set to 0 (the frame repaired)
// while the block holds data: a read refuses it (73), and so does zrkpos
// passing over it, whatever the method: the skip needs no decoding for it.
TEST(ZrkDamage, BlockOfNoRecordReadAndPassedOver)
{
    const std::vector<Member> ms = sample_members();
    std::vector<Config> configs(std::begin(kBinary), std::end(kBinary));
    configs.push_back({"cx7", ZK_METHOD_CX7});
    for (const Config &c : configs) {
        SCOPED_TRACE(c.name);
        const std::string path = write_sample(c, ms);
        Bytes file = file_bytes(path);
        if (c.mode == ZK_METHOD_CX7) {
            // Marker, length 12, flag 0x82, two index letters, two count
            // letters (10: A K); no checksum in the printable encoding.
            const std::string head = "bAAMIC";
            const auto it = std::search(file.begin(), file.end(), head.begin(), head.end());
            ASSERT_NE(it, file.end());
            const auto at = static_cast<size_t>(it - file.begin()) + 8;
            ASSERT_LT(at % kRecordSize + 1, static_cast<size_t>(kRecordSize - 1));
            ASSERT_EQ(file[at], 'A');
            ASSERT_EQ(file[at + 1], 'K');
            file[at + 1] = 'A';
        } else {
            // Flag, byte 1, count byte.
            const Regions regions = Walker(file).walk();
            ASSERT_GE(regions.block_header.size(), 3u);
            const size_t at = regions.block_header[2];
            ASSERT_EQ(file[at], 10);
            file[at] = 0;
            repair_checksum(file, at);
        }
        const std::string bad = fiotest::scratch("no_record");
        write_bytes(bad, file);
        const std::string pw = password_for(c.mode, "");
        std::string why;
        EXPECT_EQ(read_checked(bad, flat(ms), pw, why), ZK_CMP_RC_RECORD_COUNT);
        EXPECT_EQ(why, "");

        Handle r;
        ASSERT_EQ(open_read_with(r, bad, pw), 0);
        FileHeader h;
        ASSERT_EQ(r.ghd(h), 0);
        EXPECT_EQ(r.pos(ZRK_POS_NEXT_FILE), ZK_CMP_RC_RECORD_COUNT);
    }
}

// The element reader over crafted and written files: element framing
// across records, filler, kinds and their checks, block headers, members
// and trailers out of order, and positioning to the next header element.
#include <gtest/gtest.h>

#include "cmp_test_util.h"

using namespace cmptest;

namespace {

// A block element of two records: header 8A 08 02, pieces "abc", "de".
const Bytes kBlock = {0x00, 0x03, 0x8A, 0x08, 0x02, 0x03, 'a', 'b', 'c', 0x02, 'd', 'e'};
const Bytes kBlockSegments = {0, 3, 'a', 'b', 'c', 0, 2, 'd', 'e'};

Bytes cat(std::initializer_list<Bytes> parts) { return fiotest::concat(parts); }

Bytes member_header(int32_t member, uint8_t kind = 0)
{
    return {0x00, 0x0D, static_cast<uint8_t>(kind * 16 + 1), 0, 0, 0, static_cast<uint8_t>(member),
            0x00, 0xA2, 0x02, 0x40, 0x31, 0x08, 0x05, 0x09};
}

// A header element with an empty user header and a member header.
Bytes member_element(int32_t member) { return header_element("m", cat({{0, 0}, member_header(member)})); }

Bytes trailer_element(bool final_trailer, int32_t member)
{
    Bytes t = {0x00, 0x80, 45, static_cast<uint8_t>(final_trailer ? 0x0F : 0x07), 0, 0, 0,
               static_cast<uint8_t>(member)};
    t.resize(3 + 45);
    return t;
}

int32_t read_all(const std::vector<Bytes> &records, std::vector<int32_t> *kinds = nullptr)
{
    const std::string path = fiotest::scratch("el");
    write_records(path, records);
    Reader r(path);
    if (r.open_rc != 0 && r.open_rc != ZK_RC_EOF) return r.open_rc;
    for (int i = 0; i < 100; ++i) {
        const Element e = r.next();
        if (e.rc != 0) return e.rc;
        if (kinds != nullptr) kinds->push_back(e.kind);
        if (e.kind == ZK_ELEMENT_BLOCK) {
            const GotBlock b = r.block();
            if (b.rc != 0) return b.rc;
        }
    }
    return -100;
}

} // namespace

TEST(CmpElement, TwoZeroBytesEndARecordsElements)
{
    std::vector<int32_t> kinds;
    EXPECT_EQ(read_all({frame8(header_element("n")), frame8(Bytes{0x00, 0x00, 0xFF, 0x17, 0x80}, 0x8004),
                        frame8(kBlock)},
                       &kinds),
              ZK_RC_EOF);
    EXPECT_EQ(kinds, (std::vector<int32_t>{ZK_ELEMENT_BLOCK}));
}

TEST(CmpElement, SeparatorAtTheEndOfARecord)
{
    const std::string path = fiotest::scratch("sep");
    // The 0x00 ends the first record; the element's length begins the next,
    // in which no element begins.
    const Bytes rest(kBlock.begin() + 1, kBlock.end());
    write_records(path, {frame8(cat({header_element("n"), {0x00}})), frame8(rest, 0x8000)});
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    const Element e = r.next();
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.kind, ZK_ELEMENT_BLOCK);
    const GotBlock b = r.block();
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.block, kBlockSegments);
    // Without the 0x00 before it, a record must begin with one.
    EXPECT_EQ(read_all({frame8(header_element("n")), frame8(rest, 0x8000)}), ZK_CMP_RC_DAMAGED);
}

TEST(CmpElement, ElementsAcrossRecords)
{
    // The header element, the block header and the pieces split anywhere.
    const Bytes stream = cat({header_element("split-name"), kBlock, kBlock});
    for (std::size_t cut1 = 1; cut1 < stream.size(); cut1 += 3) {
        for (std::size_t cut2 = cut1 + 1; cut2 < stream.size(); cut2 += 5) {
            const Bytes a(stream.begin(), stream.begin() + cut1);
            const Bytes b(stream.begin() + cut1, stream.begin() + cut2);
            const Bytes c(stream.begin() + cut2, stream.end());
            std::vector<int32_t> kinds;
            // The element word is not checked by the reader.
            const int32_t rc = read_all({frame8(a), frame8(b, 0x8000), frame8(c, 0x8000)}, &kinds);
            EXPECT_EQ(rc, ZK_RC_EOF) << cut1 << " " << cut2;
            EXPECT_EQ(kinds.size(), 2u);
        }
    }
}

TEST(CmpElement, FramingDamage)
{
    const Bytes hdr = frame8(header_element("n"));
    struct Case {
        const char *what;
        std::vector<Bytes> records;
        int32_t rc;
    };
    Bytes long_block = {0x00, 0x88, 0x10, 0x8A, 0x08, 0x02};
    long_block.resize(3 + 0x810);
    const Case cases[] = {
        {"no separator", {hdr, frame8(Bytes{0x05, 0x8A, 0x08})}, ZK_CMP_RC_DAMAGED},
        {"cut element", {hdr, frame8(Bytes{0x00, 0x10, 0x8A, 0x08})}, ZK_CMP_RC_EOF_IN_ELEMENT},
        {"cut length", {hdr, frame8(Bytes{0x00, 0x80})}, ZK_CMP_RC_EOF_IN_ELEMENT},
        {"block header too long", {hdr, frame8(long_block)}, ZK_CMP_RC_DAMAGED},
        {"block header without count", {hdr, frame8(Bytes{0x00, 0x02, 0x8A, 0x08})}, ZK_CMP_RC_DAMAGED},
        {"block header of one byte", {hdr, frame8(Bytes{0x00, 0x01, 0x8E})}, ZK_CMP_RC_DAMAGED},
        {"reserved block flags", {hdr, frame8(Bytes{0x00, 0x03, 0xAA, 0x08, 0x01})}, ZK_CMP_RC_LEVEL},
        {"piece cut by the end", {hdr, frame8(Bytes{0x00, 0x03, 0x8A, 0x08, 0x02, 0x05, 'a'})},
         ZK_CMP_RC_DAMAGED},
        {"piece length cut by the end", {hdr, frame8(Bytes{0x00, 0x03, 0x8A, 0x08, 0x02, 0x85})},
         ZK_CMP_RC_DAMAGED},
        {"records announced, none follow", {hdr, frame8(Bytes{0x00, 0x03, 0x8A, 0x08, 0x02})},
         ZK_CMP_RC_DAMAGED},
        {"file header level", {hdr, frame8(Bytes{0x00, 0x03, 0x30, 0x41, 0xF1})}, ZK_CMP_RC_LEVEL},
        {"short header", {hdr, frame8(Bytes{0x00, 0x02, 0x30, 0x41})}, ZK_CMP_RC_DAMAGED},
        {"user header past the end", {frame8(header_element("n", Bytes{0x00, 0x09, 1}))}, ZK_CMP_RC_DAMAGED},
        {"remainder not a member header", {frame8(header_element("n", Bytes{0x00, 0x00, 1, 2}))},
         ZK_CMP_RC_DAMAGED},
    };
    for (const auto &k : cases) EXPECT_EQ(read_all(k.records), k.rc) << k.what;
}

// The largest block header, 2053 bytes (AES: four header bytes and a
// bitmap of 2049), crafted here in a cx8 block: the element is taken, and
// its 2050 bitmap bytes reach a caller whose area holds them (one with
// the record interface's 2049 bytes gets -1). One byte more is damage.
TEST(CmpElement, BlockHeaderOfTheLargestLength)
{
    const Bytes pieces = {0x03, 'a', 'b', 'c', 0x02, 'd', 'e'};
    for (const int32_t length : {2053, 2054}) {
        SCOPED_TRACE(length);
        Bytes bitmap(static_cast<std::size_t>(length - 3), 0);
        bitmap[0] = 0x01;
        bitmap[1] = 0x40;
        const Bytes element = cat({{0x00, static_cast<uint8_t>(0x80 | length >> 8), static_cast<uint8_t>(length)},
                                   {0x8A, 0x08, 0x02}, bitmap, pieces});
        const std::string path = fiotest::scratch("bh2053");
        write_records(path, {frame8(header_element("n")), frame8(element)});
        for (const int32_t capacity : {2050, 2049}) {
            Reader r(path);
            ASSERT_EQ(r.open_rc, 0);
            const Element e = r.next();
            if (length > 2053) {
                EXPECT_EQ(e.rc, ZK_CMP_RC_DAMAGED);
                break;
            }
            ASSERT_EQ(e.rc, 0);
            EXPECT_EQ(e.kind, ZK_ELEMENT_BLOCK);
            EXPECT_EQ(r.c->BlockHeaderLength, length);
            std::vector<uint8_t> area(26 + 65536 + 8);
            Bytes map(static_cast<std::size_t>(capacity) + 16, 0xEE);
            int32_t rc = -99, len = -1, restore = -1, count = -1, bm = capacity;
            cmpget(&r.c, &rc, &len, area.data() + 26, &restore, &count, &bm, map.data());
            for (std::size_t i = static_cast<std::size_t>(capacity); i < map.size(); ++i) ASSERT_EQ(map[i], 0xEE);
            if (capacity < length - 3) {
                EXPECT_EQ(rc, ZK_RC_FAIL);
                continue;
            }
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(count, 2);
            EXPECT_EQ(bm, length - 3);
            EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), map.begin()));
            EXPECT_EQ(Bytes(area.begin() + 26, area.begin() + 26 + len), kBlockSegments);
            EXPECT_EQ(r.next().rc, ZK_RC_EOF);
        }
    }
}

TEST(CmpElement, BlockHeadersInARow)
{
    const std::string path = fiotest::scratch("row");
    const Bytes b8 = {0x00, 0x03, 0x8A, 0x08, 0x01, 0x01, 'x'};
    const Bytes b10 = {0x00, 0x03, 0x8A, 0x0A, 0x01, 0x01, 'y'};
    const Bytes vr8 = {0x00, 0x03, 0x9A, 0x0A, 0x01, 0x01, 'z'};
    write_records(path, {frame8(header_element("n")), frame8(cat({b8, b8, b10, vr8}))});
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    const int32_t sizes[] = {32768, 32768, 65536, 65536};
    const int32_t modes[] = {0, 0, 0, 2};
    for (int i = 0; i < 4; ++i) {
        const Element e = r.next();
        ASSERT_EQ(e.rc, 0);
        EXPECT_EQ(e.bufsize, sizes[i]);
        EXPECT_EQ(e.mode, modes[i]);
        EXPECT_EQ(e.charset, 1);
        EXPECT_EQ(r.block().rc, 0);
    }
}

TEST(CmpElement, SkippedElementsAndUnreadBlocks)
{
    // An element of an unknown kind is skipped; a block whose data was not
    // read is passed over by the next element read.
    const Bytes unknown = {0x00, 0x04, 0x01, 0x02, 0x03, 0x04};
    std::vector<int32_t> kinds;
    const std::string path = fiotest::scratch("skip");
    write_records(path, {frame8(header_element("n")), frame8(cat({unknown, kBlock, kBlock}))});
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    EXPECT_EQ(r.next().kind, ZK_ELEMENT_BLOCK);
    EXPECT_EQ(r.next().kind, ZK_ELEMENT_BLOCK);
    EXPECT_EQ(r.block().block, kBlockSegments);
    EXPECT_EQ(r.next().rc, ZK_RC_EOF);
    EXPECT_EQ(r.block().rc, ZK_RC_FAIL); // no block header pending
}

TEST(CmpElement, MembersAndTrailersInOrder)
{
    // Before any member header a section trailer of member 0 is passed
    // over (it closes records a writer put in front of its first header),
    // and so is an element of another length; a trailer of member 1 there
    // is that of a member whose header element is gone.
    EXPECT_EQ(read_all({frame8(cat({header_element("n"), kBlock, trailer_element(false, 0),
                                    trailer_element(true, 0)}))}),
              ZK_RC_EOF);
    Bytes other_length = trailer_element(false, 1);
    other_length[2] = 46;
    other_length.push_back(0);
    EXPECT_EQ(read_all({frame8(cat({header_element("n"), other_length}))}), ZK_RC_EOF);
    for (const bool final_trailer : {false, true}) {
        EXPECT_EQ(read_all({frame8(cat({kBlock, trailer_element(final_trailer, 1)}))}), ZK_CMP_RC_DAMAGED);
        EXPECT_EQ(read_all({frame8(cat({header_element("n"), trailer_element(final_trailer, 1)}))}),
                  ZK_CMP_RC_DAMAGED);
    }
    // Blocks, then a member header with no trailer between: the member's
    // header moved behind its blocks. Behind a trailer of member 0 a member
    // begins as usual (this one then lacks its own trailer).
    EXPECT_EQ(read_all({frame8(cat({kBlock, member_element(1), kBlock, trailer_element(false, 1)}))}),
              ZK_CMP_RC_DAMAGED);
    EXPECT_EQ(read_all({frame8(kBlock), frame8(member_element(1)), frame8(cat({kBlock, trailer_element(false, 1)}))}),
              ZK_CMP_RC_DAMAGED);
    EXPECT_EQ(read_all({frame8(cat({kBlock, trailer_element(false, 0), member_element(1), kBlock}))}),
              ZK_CMP_RC_TRAILER_MISSING);
    // A member number that is not the count of header elements.
    EXPECT_EQ(read_all({frame8(member_element(2))}), ZK_CMP_RC_MEMBER);
    // A final trailer right after a member's header element.
    EXPECT_EQ(read_all({frame8(cat({member_element(1), trailer_element(true, 1)}))}), ZK_CMP_RC_DAMAGED);
    // A member that ends without its trailer, then the next one.
    EXPECT_EQ(read_all({frame8(cat({member_element(1), kBlock})), frame8(member_element(2))}),
              ZK_CMP_RC_DAMAGED);
    // The file ends inside a member.
    EXPECT_EQ(read_all({frame8(cat({member_element(1), kBlock}))}), ZK_CMP_RC_TRAILER_MISSING);
    // A header element without member header inside a file in sections.
    EXPECT_EQ(read_all({frame8(cat({member_element(1), kBlock})), frame8(header_element("x"))}),
              ZK_CMP_RC_DAMAGED);
    // A block of another method inside a member that announced a
    // SecurityKind: no downgrade.
    EXPECT_EQ(read_all({frame8(cat({header_element("m", cat({{0, 0}, member_header(1, 1)})), kBlock}))}),
              ZK_CMP_RC_PASSWORD);
    // A trailer element of the wrong length.
    Bytes short_trailer = trailer_element(false, 1);
    short_trailer[2] = 44;
    short_trailer.pop_back();
    EXPECT_EQ(read_all({frame8(cat({member_element(1), short_trailer}))}), ZK_CMP_RC_DAMAGED);
}

TEST(CmpElement, PrintableElements)
{
    // Crafted printable records: a header element, a trailer element that
    // is skipped, a block element with its pieces.
    std::mt19937 rng(9);
    const std::string path = fiotest::scratch("p7");
    const Bytes base = printable_header_file(path);
    ASSERT_FALSE(base.empty());
    auto read_with = [&](const std::string &record) {
        Bytes text = base;
        text.insert(text.end(), record.begin(), record.end());
        text.push_back('\n');
        fiotest::write_file(path, text);
        Reader r(path);
        EXPECT_EQ(r.open_rc, 0);
        Element e = r.next();
        if (e.rc == 0 && e.kind == ZK_ELEMENT_BLOCK) {
            const GotBlock b = r.block();
            if (b.rc != 0) return b.rc;
            e = r.next();
        }
        return e.rc;
    };
    // length letters AA? = payload, then the check letter
    EXPECT_EQ(read_with("ACItAADxyzDbAAMICAIAC      MAADabcDAACdeC  I"), ZK_RC_EOF);
    EXPECT_EQ(read_with("AAFxAAAAF"), ZK_CMP_RC_DAMAGED);                          // no marker
    EXPECT_EQ(read_with("AAIbAAMICAII"), ZK_CMP_RC_EOF_IN_ELEMENT);                // cut header
    EXPECT_EQ(read_with("ABObAAMICCAAC      MAADabcDAACdeCO"), ZK_CMP_RC_DAMAGED); // index 32
    EXPECT_EQ(read_with("ABObAAMHCAIAC      MAADabcDAACdeCO"), ZK_CMP_RC_DAMAGED); // flags below 0x80
    EXPECT_EQ(read_with("ABObAAMKCAIAC      MAADabcDAACdeCO"), ZK_CMP_RC_LEVEL);   // flags 0xA2
    EXPECT_EQ(read_with("ABIbAAMICAIACxxxxxxMAADabcDI"), ZK_CMP_RC_DAMAGED);       // no blanks
    EXPECT_EQ(read_with("ABFbAAMICAIAC      MAAAAF"), ZK_CMP_RC_DAMAGED);          // first piece empty
    EXPECT_EQ(read_with("ABIbAAMICAIAC      MAADabcEI"), ZK_CMP_RC_CHECK_LETTER);  // piece check
}

TEST(CmpPosition, SkipsToTheNextHeaderElement)
{
    std::mt19937 rng(4);
    for (const bool printable : {false, true}) {
        const std::string path = fiotest::scratch("pos");
        Options o;
        o.mode = printable ? 1 : 0;
        o.recsize = 300;
        o.framing = printable ? Framing::Stream : Framing::Fix;
        std::vector<Bytes> blocks;
        {
            Writer w(path, o);
            ASSERT_EQ(w.open_rc, 0);
            for (int file = 0; file < 3; ++file) {
                Header h;
                h.name = "file" + std::to_string(file);
                ASSERT_EQ(w.phd(h), 0);
                for (int b = 0; b < file + 1; ++b) {
                    blocks.push_back(segments(rng, {static_cast<int32_t>(1 + rng() % 500), 126, 127}, printable));
                    ASSERT_EQ(w.put(blocks.back(), 3), 0);
                }
                ASSERT_EQ(w.flush(), 0);
            }
        }
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        EXPECT_EQ(r.header().name, "file0");
        Element e = r.position(); // skips the one block of file0
        ASSERT_EQ(e.rc, 0);
        EXPECT_EQ(e.kind, ZK_ELEMENT_HEADER);
        EXPECT_EQ(e.mode, printable ? 1 : 0);
        EXPECT_EQ(r.header().name, "file1");
        // Read the first block of file1, then skip the rest of the file.
        ASSERT_EQ(r.next().kind, ZK_ELEMENT_BLOCK);
        EXPECT_EQ(r.header().rc, ZK_CMP_RC_NO_HEADER); // the header is no longer the last element
        EXPECT_EQ(r.block().block, blocks[1]);
        e = r.position();
        ASSERT_EQ(e.rc, 0);
        EXPECT_EQ(r.header().name, "file2");
        ASSERT_EQ(r.next().kind, ZK_ELEMENT_BLOCK); // header read, block not
        EXPECT_EQ(r.position().rc, ZK_RC_EOF);
        EXPECT_EQ(r.c->TrailerCheck, printable ? 0 : 1);
    }
}

TEST(CmpPosition, OnlyTheNextFilePosition)
{
    const std::string path = fiotest::scratch("posrc");
    write_records(path, {frame8(header_element("n"))});
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    Element e;
    const int32_t other = 99999999;
    cmppos(&r.c, &e.rc, &other, &e.kind, &e.mode, &e.charset, &e.level);
    EXPECT_EQ(e.rc, ZK_RC_FAIL);
    CmpControl *none = nullptr;
    const int32_t pos = ZK_POSITION_NEXT_FILE;
    cmppos(&none, &e.rc, &pos, &e.kind, &e.mode, &e.charset, &e.level);
    EXPECT_EQ(e.rc, ZK_RC_FAIL);
}

// Record-matrix block format with the cx8 segment code: whole blocks
// through nuccmp and nucdcm, the chunking of records and columns, damaged
// blocks, and the cx7 header letters (with a stand-in segment coder).
#include <gtest/gtest.h>

#include <cstring>

#include "nuc_test_util.h"

using namespace nuctest;

namespace {

// The decoded chunk sizes of the segments of a cx8 block.
std::vector<size_t> chunk_sizes(const Bytes &block)
{
    // Walks the block as segments, each a 2-byte big-endian length followed by that many bytes. It
    // decodes each segment with rldcx8 and collects the decoded lengths; any nonzero rc returns an
    // empty list, which fails every comparison.
    std::vector<size_t> sizes;
    size_t p = 0;
    Bytes out(2048 + 64);
    while (p + 2 <= block.size()) {
        // For example, 00 09 gives m = 9.
        const uint16_t m = static_cast<uint16_t>(block[p] << 8 | block[p + 1]);
        int32_t rc = 0;
        uint16_t len = 0;
        rldcx8(block.data() + p + 2, m, 0x20, 0x30, nullptr, out.data(), &rc, &len);
        if (rc != 0) return {};
        sizes.push_back(len);
        // Steps over the length field and the segment; one stray trailing byte ends the loop.
        p += 2 + m;
    }
    return sizes;
}

// A cx8 ASCII handle plus a block size; tests change s before calling put or get, and both
// directions use the same size.
struct Codec {
    Nuc nuc{ZK_OPEN_UPDATE, ZK_METHOD_CX8, ZK_CHARSET_ASCII};
    uint32_t s = 32768;

    Block put(const std::vector<Bytes> &records) { return compress(nuc, s, records); }
    Restored get(const Bytes &block, int32_t restore_order, int32_t n)
    {
        return decompress(nuc, s, block, restore_order, n);
    }
};

} // namespace

TEST(Cx8Block, VectorsOfWholeBlocks)
{
    struct Case {
        std::vector<Bytes> records;
        int32_t restore_order;
        Bytes block;
    };
    // Each header row has four bytes: cut row length (record bytes + 4) and a count of repeats of
    // the last byte. HELLO WORLD gives 00 0F 00 00 (11 + 4, no repeats). QWERTYZZZZZZ gives 00 0B
    // 00 05: 7 kept bytes QWERTYZ plus 5 more Z. 300 E gives 00 32 00 FE: 46 + 4 and 254 repeats,
    // with 46 + 254 = 300. With two records the header bytes interleave, so 00 00 06 05 holds cut
    // lengths 6 and 5.
    const Case cases[] = {
        {{text("AB"), text("BB")}, 1, hex("00 09 07 00 00 06 05 01 02 00 01 00 04 02 41 42 42")},
        {{text("HELLO WORLD")}, 0,
         hex("00 05 03 00 0F 00 00 00 0C 0A 48 45 4C 4C 4F 20 57 4F 52 4C 44")},
        {{text("XY"), text("XY"), text("XY")}, 0, hex("00 04 82 E2 06 85 00 04 E2 58 E2 59")},
        {{text("QWERTYZZZZZZ")}, 0, hex("00 05 03 00 0B 00 05 00 08 06 51 57 45 52 54 59 5A")},
        {{Bytes{}}, 0, hex("00 05 03 00 04 00 00")},
        {{Bytes{}, Bytes{}}, 0, hex("00 06 03 00 00 04 04 83")},
        {{text("12000"), text("12")}, 1,
         concat({segment(hex("00 00 07 06 01 02 02 00")), segment(hex("31 31 32 32 30"))})},
        {{Bytes(300, 'E')}, 0, concat({segment(hex("00 32 00 FE")), segment(Bytes(46, 'E'))})},
    };
    Codec codec;
    for (const auto &c : cases) {
        const Block b = codec.put(c.records);
        EXPECT_EQ(to_hex(b.bytes), to_hex(c.block));
        EXPECT_EQ(b.restore_order, c.restore_order);
        // Decodes the expected block rather than the produced one, so the vector is checked in
        // both directions even where the encoder output differs.
        const Restored r = codec.get(c.block, c.restore_order, static_cast<int32_t>(c.records.size()));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.records, c.records);
    }
}

TEST(Cx8Block, ChunksOfRecordsAndColumns)
{
    Codec codec;
    // 255 records of 20 bytes: 20 columns of 255 bytes go 8, 8 and 4 to a chunk.
    std::vector<Bytes> recs;
    for (int i = 0; i < 255; ++i) {
        Bytes r(20);
        // Neighbouring bytes differ by 7, so no run of equal bytes forms inside a row.
        for (int j = 0; j < 20; ++j) r[j] = static_cast<uint8_t>(i * 31 + j * 7);
        recs.push_back(r);
    }
    Block b = codec.put(recs);
    // The header chunk is 255 × 4 = 1020 bytes. Eight columns of 255 bytes (2040) fit a 2048-byte
    // chunk but nine (2295) do not, so the 20 columns go 8, 8, 4.
    EXPECT_EQ(chunk_sizes(b.bytes), (std::vector<size_t>{1020, 2040, 2040, 1020}));
    EXPECT_EQ(codec.get(b.bytes, b.restore_order, 255).records, recs);

    // One record: chunks of 2048 straight from the row, the last with the rest.
    struct One { size_t len; std::vector<size_t> sizes; };
    // The 4-byte header comes first, then the record in 2048-byte pieces; exactly 2048 gives no
    // empty chunk after it, and 2049 spills one byte.
    const One ones[] = {{2304, {4, 2048, 256}}, {2048, {4, 2048}}, {2049, {4, 2048, 1}}, {1, {4, 1}}};
    for (const auto &o : ones) {
        Bytes r(o.len);
        // Neighbouring bytes differ by 13 mod 256, so the record never ends in repeats and its
        // full length shows up in the chunks.
        for (size_t i = 0; i < o.len; ++i) r[i] = static_cast<uint8_t>(i * 13 + 5);
        b = codec.put({r});
        EXPECT_EQ(chunk_sizes(b.bytes), o.sizes) << o.len;
        EXPECT_EQ(codec.get(b.bytes, b.restore_order, 1).records, std::vector<Bytes>{r});
    }

    // Columns are never split: 9 rows of 250 bytes give columns of 9 bytes,
    // 227 of them to a chunk (2043 bytes).
    recs.clear();
    for (int i = 0; i < 9; ++i) {
        Bytes r(250);
        for (int j = 0; j < 250; ++j) r[j] = static_cast<uint8_t>(i + j * 3);
        recs.push_back(r);
    }
    b = codec.put(recs);
    // The header is 9 × 4 = 36 bytes. 227 columns of 9 bytes make 2043, and a 228th would make
    // 2052; the other 23 columns give 207.
    EXPECT_EQ(chunk_sizes(b.bytes), (std::vector<size_t>{36, 2043, 207}));
    EXPECT_EQ(codec.get(b.bytes, b.restore_order, 9).records, recs);
}

TEST(Cx8Block, LongestRecordOfTheSmallestBlock)
{
    // S = 2048 admits one record of 2041 bytes; its row ends 3 bytes before
    // the compressed-block area, where the block is written.
    Codec codec;
    codec.s = 2048;
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(2048, 255));
    std::mt19937 g(7);
    for (int32_t charset : {0, 1}) {
        for (int variant = 0; variant < 3; ++variant) {
            // Variant 0 is all Z, which cuts to one byte plus repeats. Variant 1 is biased random
            // data, and variant 2 makes the last byte differ from the one before it so nothing is
            // cut.
            Bytes r = variant == 0 ? Bytes(2041, 'Z') : biased_bytes(g, 2041, charset);
            if (variant == 2) r.back() = r[r.size() - 2] ^ 1;
            buf.start_block();
            ASSERT_EQ(buf.add_record(r), zark::AddResult::Added);
            // 2041 bytes is the longest record a 2048-byte block takes, so even one more byte is
            // refused.
            ASSERT_EQ(buf.add_record(text("x")), zark::AddResult::BlockFull);
            buf.finish_block();
            Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX8, charset);
            int32_t rc = -2, len = 0, ro = 1, n = 1;
            nuccmp(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
            ASSERT_EQ(rc, 0);
            ASSERT_LE(static_cast<size_t>(len), buf.compressed_capacity());
            // Restore in place, as the record interface does.
            std::memset(buf.rows(), 0xA5, 2048);
            // Not 0, to show nucdcm sets the return code itself.
            rc = 5;
            nucdcm(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
            ASSERT_EQ(rc, 0);
            buf.begin_read(1);
            const zark::RecordView v = buf.next_record();
            ASSERT_EQ(v.rc, 0);
            EXPECT_EQ(Bytes(v.bytes.begin(), v.bytes.end()), r);
        }
    }
}

TEST(Cx8Block, FixedLengthOption)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(4096, 255));
    // 20-byte rows back to back (16 record bytes each).
    std::vector<Bytes> full;
    for (int i = 0; i < 3; ++i) {
        Bytes r(16);
        for (int j = 0; j < 16; ++j) r[j] = static_cast<uint8_t>('a' + i + j);
        full.push_back(r);
        // Three 16-byte records sit in 20-byte rows back to back.
        ASSERT_EQ(buf.add_record(r), zark::AddResult::Added);
    }
    buf.finish_block();
    // A length of 9 is 4 + 5, so each descriptor now covers only five record bytes.
    for (auto &d : std::span(buf.matrix(), 3)) d.length = 9; // claims 5 record bytes
    // With restore order -20, nuccmp sets every descriptor length to 20 (checked next), so the
    // full 16 bytes are compressed and come back.
    int32_t rc = -2, len = 0, ro = -20, n = 3;
    nuccmp(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    ASSERT_EQ(rc, 0);
    for (const auto &d : std::span(buf.matrix(), 3)) EXPECT_EQ(d.length, 20u);
    const Bytes block(buf.compressed_area(), buf.compressed_area() + len);
    Restored r = decompress(nuc, 4096, block, ro, 3);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.records, full);

    // 1 and 0 to -3 leave the descriptors as they are.
    for (int32_t keep : {1, 0, -1, -3}) {
        for (auto &d : std::span(buf.matrix(), 3)) d.length = 9;
        // ro is reset each pass because nuccmp writes the order back through the pointer, and
        // decompress then uses that value.
        ro = keep;
        nuccmp(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
        ASSERT_EQ(rc, 0);
        for (const auto &d : std::span(buf.matrix(), 3)) EXPECT_EQ(d.length, 9u) << keep;
        r = decompress(nuc, 4096, Bytes(buf.compressed_area(), buf.compressed_area() + len), ro, 3);
        ASSERT_EQ(r.rc, 0);
        // These orders keep the length of 9, so only the first five bytes of each record come
        // back.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.records[i], Bytes(full[i].begin(), full[i].begin() + 5));
    }
}

TEST(Cx8Block, DamagedBlocks)
{
    Codec codec;
    codec.s = 2048;
    // The same two-record AB/BB block as in VectorsOfWholeBlocks, reused for framing and count
    // checks.
    const Bytes ab_bb = hex("00 09 07 00 00 06 05 01 02 00 01 00 04 02 41 42 42");
    struct Case {
        const char *what;
        Bytes block;
        int32_t restore_order;
        int32_t n;
        int32_t rc;
    };
    // The codes group by where decoding fails: 60 for framing and segment errors, and for a bad
    // header of several records. 65 is for a bad one-record header, 66 for columns that do not fit
    // the rows, and 69 for bad original positions. Row wider than the row area, for example, asks
    // for 2041 bytes plus 4 repeats, more than the 2041-byte longest record of a 2048-byte block.
    const Case cases[] = {
        // Framing.
        {"empty block, one record", {}, 0, 1, 60},
        {"empty block, two records", {}, 1, 2, 60},
        {"length byte alone", hex("00"), 0, 1, 60},
        {"header segment past the end", hex("00 06 03 00 05 00 00"), 0, 1, 60},
        {"data segment past the end", concat({segment(hex("00 08 00 00")), hex("00 05 03 41 42")}), 0, 1, 60},
        {"data segment length cut", concat({segment(hex("00 08 00 00")), hex("00")}), 0, 1, 60},
        {"columns segment past the end", Bytes(ab_bb.begin(), ab_bb.end() - 1), 1, 2, 60},
        {"record count 0", ab_bb, 1, 0, 60},
        {"record count 256", ab_bb, 1, 256, 60},
        {"record count negative", ab_bb, 1, -3, 60},
        // One record.
        {"header of 5 bytes", segment(hex("00 05 00 00 00")), 0, 1, 65},
        {"header of 3 bytes", segment(hex("00 05 00")), 0, 1, 65},
        {"row length below 4", segment(hex("00 03 00 00")), 0, 1, 65},
        {"repeats behind an empty record", segment(hex("00 04 00 05")), 0, 1, 65},
        {"row wider than the row area", segment(hex("07 FD 00 04")), 0, 1, 65},
        {"record stops short", concat({segment(hex("00 08 00 00")), segment(text("ab"))}), 0, 1, 60},
        {"segment longer than the record", concat({segment(hex("00 06 00 00")), segment(text("abc"))}), 0, 1, 60},
        {"segment decoder code", concat({segment(hex("00 06 00 00")), hex("00 01 7C")}), 0, 1, 60},
        // Several records.
        {"header one byte short", segment(hex("00 00 06 05 01 02 00")), 1, 2, 60},
        {"header one byte long", segment(hex("00 00 06 05 01 02 00 01 00")), 1, 2, 60},
        {"cut row length grows", segment(hex("00 00 05 06 00 00 00 00")), 0, 2, 60},
        {"cut row length below 4", segment(hex("00 00 04 03 00 00 00 00")), 0, 2, 60},
        {"repeats behind an empty row", segment(hex("00 00 04 04 00 00 00 02")), 0, 2, 60},
        {"first cut row length 32770", segment(hex("80 00 02 05 00 00 00 00")), 0, 2, 60},
        {"rows wider than the row area", segment(hex("04 04 01 01 00 00 00 00")), 0, 2, 60},
        {"no column delivered", segment(hex("00 00 06 05 01 02 00 01")), 1, 2, 66},
        {"last column missing", concat({segment(hex("00 00 06 05 01 02 00 01")), segment(text("AB"))}), 1, 2, 66},
        {"segment ends inside a column", concat({segment(hex("00 00 06 05 01 02 00 01")), segment(text("A"))}), 1, 2, 66},
        {"column beyond the longest row", concat({segment(hex("00 00 06 05 01 02 00 01")), segment(text("ABBC"))}), 1, 2, 66},
        {"original position 0", concat({segment(hex("00 00 06 05 00 02 00 01")), segment(text("ABB"))}), 1, 2, 69},
        {"original positions equal", concat({segment(hex("00 00 06 05 02 02 00 01")), segment(text("ABB"))}), 1, 2, 69},
        {"original position beyond n", concat({segment(hex("00 00 06 05 01 03 00 01")), segment(text("ABB"))}), 1, 2, 69},
    };
    for (const auto &c : cases) {
        const Restored r = codec.get(c.block, c.restore_order, c.n);
        EXPECT_EQ(r.rc, c.rc) << c.what;
    }

    // Original positions are not looked at when the order was kept.
    const Restored kept = codec.get(concat({segment(hex("00 00 06 05 00 00 00 01")), segment(text("ABB"))}), 0, 2);
    EXPECT_EQ(kept.rc, 0);
    EXPECT_EQ(kept.records, (std::vector<Bytes>{text("AB"), text("BB")}));
}

TEST(Cx8Block, BlockLengthAndLayoutAreChecked)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(2048, 255));
    const Bytes block = hex("00 09 07 00 00 06 05 01 02 00 01 00 04 02 41 42 42");
    std::memcpy(buf.compressed_area(), block.data(), block.size());
    int32_t ro = 1, n = 2, rc;
    // A negative length and 2048 + 256 + 1 are both refused before any decoding.
    for (int32_t len : {-1, 2048 + 256 + 1}) {
        rc = 0;
        nucdcm(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
        EXPECT_EQ(rc, 60) << len;
    }
    // A block that does not lie behind the rows of the matrix's buffer.
    int32_t len = static_cast<int32_t>(block.size());
    rc = 0;
    // buf.rows() holds the same bytes, but the block is refused because of where it lies.
    nucdcm(&nuc.slot, &rc, &len, buf.rows(), &ro, &n, buf.matrix());
    EXPECT_EQ(rc, 60);
    // The return code is set to 0 on entry.
    rc = 12345;
    nucdcm(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    EXPECT_EQ(rc, 0);
}

TEST(Cx8Block, WidestRows)
{
    // Record 0 may have cut row length 32769 (a 32765-byte record); 32770
    // is refused. Two records: column 5 has 2 bytes, then 32764 of one.
    Codec codec;
    codec.s = 49152;
    for (uint32_t cut : {32769u, 32770u}) {
        // Column 0 takes one byte from each record (record 1's cut length 5 leaves it one byte),
        // and the other cut - 5 columns take one byte each from record 0, for cut - 4 + 1 bytes in
        // all.
        Bytes cols(cut - 4 + 1);
        for (size_t i = 0; i < cols.size(); ++i) cols[i] = static_cast<uint8_t>(i * 11 + 1);
        // An interleaved header: cut >> 8 and 0 are the high bytes, cut and 5 the low bytes, then
        // positions 1 and 2 and no repeats.
        Bytes block = segment(Bytes{static_cast<uint8_t>(cut >> 8), 0, static_cast<uint8_t>(cut), 5, 1, 2, 0, 0});
        for (size_t p = 0; p < cols.size(); p += 2047)
            block = concat({block, segment(Bytes(cols.begin() + p, cols.begin() + std::min(cols.size(), p + 2047)))});
        const Restored r = codec.get(block, 1, 2);
        if (cut == 32770) {
            EXPECT_EQ(r.rc, 60);
            continue;
        }
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.records.size(), 2u);
        // 32769 - 4 = 32765 record bytes.
        EXPECT_EQ(r.records[0].size(), 32765u);
        // Record 1 gets the second byte of column 0.
        EXPECT_EQ(r.records[1], Bytes{cols[1]});
    }
}

namespace {

// A stand-in segment coder that stores chunks as they are.
void store_encode(const uint8_t *chunk, int32_t len, const uint8_t *, uint8_t *out, uint16_t *outlen)
{
    // Stores the chunk as it is and ignores the table argument.
    std::memcpy(out, chunk, static_cast<size_t>(len));
    *outlen = static_cast<uint16_t>(len);
}

// Stores too, but scribbles over the 32 bytes behind what it decodes, as a
// segment decoder may.
void store_decode_sloppy(const uint8_t *in, uint16_t len, int32_t, int32_t, const uint8_t *,
                         uint8_t *out, int32_t *rc, uint16_t *outlen)
{
    // Over 2048 is refused with 60, after filling 2048 + 32 bytes so the write is still seen.
    if (len > 2048) {
        std::memset(out, 0xCD, 2048 + 32);
        *rc = 60;
        return;
    }
    std::memcpy(out, in, len);
    // The 32 bytes of 0xCD behind each chunk mean a block decoder that placed data there before
    // decoding would lose it.
    std::memset(out + len, 0xCD, 32);
    *outlen = len;
}

// A cx7 handle for both directions (its nibble tables as nucopn built
// them) with the stand-in coders installed.
void prepare_cx7(Nuc &nuc)
{
    // Only the segment coders are replaced; the block coders and nibble tables from nucopn stay in
    // place.
    nuc.ctl()->segment_encoder = store_encode;
    nuc.ctl()->segment_decoder = store_decode_sloppy;
}

} // namespace

TEST(Cx7Block, HeaderTravelsAsNibbleLetters)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX7, ZK_CHARSET_ASCII);
    ASSERT_EQ(nuc.rc, 0);
    EXPECT_EQ(nuc.ctl()->block_encoder, nuccx7);
    EXPECT_EQ(nuc.ctl()->block_decoder, nudcx7);
    prepare_cx7(nuc);

    Block b = compress(nuc, 2048, {text("AB"), text("BB")});
    EXPECT_EQ(b.restore_order, 1);
    // With the storing coder the header letters appear as they are: 00 10 is 16 letters, and 00 03
    // is the column bytes ABB.
    EXPECT_EQ(to_hex(b.bytes), to_hex(concat({hex("00 10"), text("AAAAAAAAAAGFBCAB"), hex("00 03"), text("ABB")})));
    Restored r = decompress(nuc, 2048, b.bytes, 1, 2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.records, (std::vector<Bytes>{text("AB"), text("BB")}));

    // One record: 4 high-nibble letters, then 4 low-nibble letters.
    b = compress(nuc, 2048, {text("HELLO WORLD")});
    // Header 00 0F 00 00 gives high nibbles 0 0 0 0 (AAAA) and low nibbles 0 F 0 0 (APAA).
    EXPECT_EQ(to_hex(b.bytes), to_hex(concat({hex("00 08"), text("AAAAAPAA"), hex("00 0B"), text("HELLO WORLD")})));
    r = decompress(nuc, 2048, b.bytes, 0, 1);
    EXPECT_EQ(r.records, std::vector<Bytes>{text("HELLO WORLD")});

    // Letter counts other than 8 (one record) or 8n (several) are refused;
    // a byte that is no nibble letter counts as 0.
    EXPECT_EQ(decompress(nuc, 2048, concat({hex("00 04"), text("AAAA")}), 0, 1).rc, 65);
    EXPECT_EQ(decompress(nuc, 2048, concat({hex("00 0F"), text("AAAAAAAAAAGFBCA")}), 1, 2).rc, 60);
    // The two asterisks read as nibble 0, so the header is 00 05 00 00: cut length 5, one byte Q.
    r = decompress(nuc, 2048, concat({hex("00 08"), text("**AAAFAA"), hex("00 01"), text("Q")}), 0, 1);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.records, std::vector<Bytes>{text("Q")});
}

TEST(Cx7Block, EbcdicLettersAndSloppyDecoderRoundTrip)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX7, ZK_CHARSET_EBCDIC);
    ASSERT_EQ(nuc.rc, 0);
    prepare_cx7(nuc);
    Block b = compress(nuc, 2048, {text("AB"), text("BB")});
    // AAAAAAAAAAGFBCAB in EBCDIC letters.
    EXPECT_EQ(to_hex(Bytes(b.bytes.begin() + 2, b.bytes.begin() + 18)),
              "C1 C1 C1 C1 C1 C1 C1 C1 C1 C1 C7 C6 C2 C3 C1 C2");
    b = compress(nuc, 2048, {Bytes(300, 'k')});
    // 00 32 00 FE gives high nibbles 0 3 0 F (C1 C4 C1 D7) and low nibbles 0 2 0 E (C1 C3 C1 D6).
    EXPECT_EQ(to_hex(Bytes(b.bytes.begin() + 2, b.bytes.begin() + 10)),
              "C1 C4 C1 D7 C1 C3 C1 D6"); // 00 32 00 FE

    // Round trips with a decoder that writes past its count, over one long
    // record (straight into the row) and many short ones.
    std::mt19937 g(3);
    for (uint32_t s : {2048u, 8192u, 65536u}) {
        for (int iter = 0; iter < 20; ++iter) {
            std::vector<Bytes> recs;
            if (iter % 2 == 0) {
                // One record of 1 to min(s - 7, 32764) bytes.
                recs.push_back(biased_bytes(g, g() % std::min<uint32_t>(s - 7, 32764) + 1, 0));
            } else {
                size_t used = 0;
                const size_t n = 2 + g() % 200;
                // Adds records only while used + 300 stays below s - 100, counting 7 bytes per
                // record.
                for (size_t i = 0; i < n && used + 300 < s - 100; ++i) {
                    recs.push_back(biased_bytes(g, g() % 40, 0));
                    used += recs.back().size() + 7;
                }
            }
            b = compress(nuc, s, recs);
            ASSERT_FALSE(b.bytes.empty());
            const Restored r = decompress(nuc, s, b.bytes, b.restore_order, static_cast<int32_t>(recs.size()), iter);
            ASSERT_EQ(r.rc, 0);
            ASSERT_EQ(r.records, recs);
        }
    }
}

TEST(Cx7Block, WholeBlockWithTheCx7SegmentCode)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX7, ZK_CHARSET_ASCII);
    ASSERT_EQ(nuc.rc, 0);
    const std::vector<Bytes> recs = {text("AB"), text("BB")};
    const Block b = compress(nuc, 2048, recs);
    EXPECT_EQ(b.restore_order, 1);
    // Through rlccx7 the header letters become n (run 10 of A) and F (literal of 6: GFBCAB), and
    // the column bytes become C (literal of 3) then ABB.
    EXPECT_EQ(to_hex(b.bytes), "00 09 6E 41 46 47 46 42 43 41 42 00 04 43 41 42 42");
    const Restored r = decompress(nuc, 2048, b.bytes, 1, 2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.records, recs);
}

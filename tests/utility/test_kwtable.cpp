// The vocabulary of the parameter language: kwtable and the value tables
// as whole tables (every abbreviation of every row), and the character
// tables of the utility.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "utility/zkupmod_internal.h"
#include "zkupmod.h"

namespace {

// Marks the rows that store no fixed value of their own; every row that has a value table carries
// it, while flag rows such as compress (1) and decompress (0) store their own number in the same
// slot 1.
constexpr int kRead = 0xFFFF;

// The expected contents of one kwtable row. Synonyms share a slot, as log, message_file, messages
// and msgfile all do with slot 20, and a row's minimum is the shortest prefix length that still
// selects it.
struct Row {
    const char *name;
    int minimum;
    int slot;
    int value;
    const KeywordRow *table;
};

// The keywords with their minimum, slot, stored value and value table.
const std::vector<Row> kKeywords = {
    {"compress", 3, 1, 1, nullptr}, {"decompress", 3, 1, 0, nullptr}, {"uncompress", 1, 1, 0, nullptr},
    {"attributes", 2, 2, kRead, t_att},
    {"exd10", 4, 4, kRead, nullptr}, {"exd20", 4, 5, kRead, nullptr},
    {"exk10", 4, 6, kRead, nullptr}, {"exk20", 4, 7, kRead, nullptr},
    {"fileinfo", 3, 8, kRead, t_yn},
    {"zarkfile", 5, 9, kRead, nullptr}, {"zarkin", 5, 10, kRead, nullptr}, {"zarkout", 5, 11, kRead, nullptr},
    {"character_set", 2, 12, kRead, t_chs}, {"zarkcode", 5, 12, kRead, t_chs},
    {"header", 1, 13, kRead, t_yn},
    {"indelim", 6, 15, kRead, nullptr}, {"inrecdelim", 6, 15, kRead, nullptr},
    {"irdelim", 3, 15, kRead, nullptr}, {"irecdelim", 5, 15, kRead, nullptr},
    {"in_format", 4, 16, kRead, t_orf}, {"informat", 5, 16, kRead, t_orf},
    {"inrecformat", 6, 16, kRead, t_orf}, {"irecformat", 5, 16, kRead, t_orf},
    {"irformat", 3, 16, kRead, t_orf},
    {"inrecsize", 6, 17, kRead, nullptr}, {"insize", 3, 17, kRead, nullptr},
    {"irecsize", 5, 17, kRead, nullptr}, {"irsize", 3, 17, kRead, nullptr},
    {"inuser_io", 3, 18, 1, nullptr},
    {"kmexit", 2, 19, kRead, nullptr},
    {"log", 2, 20, kRead, nullptr}, {"message_file", 2, 20, kRead, nullptr},
    {"messages", 2, 20, kRead, nullptr}, {"msgfile", 2, 20, kRead, nullptr},
    {"buffer_size", 2, 21, kRead, nullptr}, {"maxbuffer", 4, 21, kRead, nullptr},
    {"maxrecords", 4, 22, kRead, nullptr}, {"records_in_buffer", 4, 22, kRead, nullptr},
    {"mode", 3, 23, kRead, nullptr},
    {"adc", 2, 23, 3, nullptr}, {"aes", 2, 23, 0x23, nullptr}, {"cx7", 3, 23, 1, nullptr},
    {"cx8", 3, 23, 0, nullptr}, {"eight_bit", 2, 23, 0, nullptr}, {"zarkenc", 5, 23, 0x13, nullptr},
    {"seven_bit", 3, 23, 1, nullptr}, {"vr8", 1, 23, 2, nullptr},
    {"ndc", 3, 24, 1, nullptr}, {"notest", 4, 25, 1, nullptr},
    {"option", 2, 26, kRead, t_opt}, {"cut", 2, 26, 3, nullptr}, {"nocut", 4, 26, 1, nullptr},
    {"ordelim", 3, 27, kRead, nullptr}, {"orecdelim", 5, 27, kRead, nullptr},
    {"outdelim", 6, 27, kRead, nullptr}, {"outrecdelim", 7, 27, kRead, nullptr},
    {"orecformat", 5, 28, kRead, t_orf}, {"orformat", 3, 28, kRead, t_orf},
    {"out_format", 5, 28, kRead, t_orf}, {"outformat", 4, 28, kRead, t_orf},
    {"outrecformat", 7, 28, kRead, t_orf},
    {"orecsize", 5, 29, kRead, nullptr}, {"orsize", 3, 29, kRead, nullptr},
    {"outrecsize", 7, 29, kRead, nullptr}, {"outsize", 4, 29, kRead, nullptr},
    {"outuser_io", 4, 30, 1, nullptr}, {"pad_char", 3, 31, kRead, nullptr},
    {"parameter_file", 3, 32, kRead, nullptr}, {"parfile", 3, 32, kRead, nullptr},
    {"password", 3, 33, kRead, nullptr}, {"recdelim", 4, 34, kRead, nullptr},
    {"recformat", 4, 35, kRead, t_rfm}, {"recsize", 4, 36, kRead, nullptr},
    {"info", 3, 37, kRead, t_inf}, {"show", 2, 37, kRead, t_sho},
    {"code_table", 3, 38, kRead, nullptr}, {"translate", 3, 38, kRead, nullptr},
    {"user_io", 2, 39, 1, nullptr}, {"ascii_ebcdic", 2, 40, kRead, nullptr},
    {"ebcdic_ascii", 2, 41, kRead, nullptr}, {"outpath", 4, 42, kRead, nullptr},
    {"nopath", 3, 43, 1, nullptr},
};

// The expected contents of one value-table row; these rows carry no slot and no table, and the
// test checks that they hold 0 and null.
struct Word {
    const char *name;
    int minimum;
    int value;
};

// The value tables, rows in their order.
const std::map<const KeywordRow *, std::vector<Word>> kTables = {
    {t_att, {{"all", 1, 11}, {"common", 1, 1}, {"none", 1, 0}}},
    {t_yn, {{"ja", 1, 1}, {"nein", 1, 0}, {"no", 1, 0}, {"yes", 1, 1}}},
    {t_chs, {{"ascii", 1, 1}, {"ebcdic", 1, 0}}},
    {t_inf, {{"hold", 1, 1}, {"no", 1, 0}, {"yes", 1, 1}}},
    {t_sho, {{"all", 2, 1}, {"attributes", 2, 2}, {"error", 1, 4}, {"none", 1, 0}, {"statistics", 1, 3}}},
    {t_opt, {{"cut", 1, 0xFD}, {"nocut", 3, 0xFC}, {"nosuppress", 3, 0xF3}, {"suppress", 1, 0xF7}}},
    {t_rfm, {{"fix", 1, 1}, {"stream", 1, 3}, {"undefined", 1, 2}, {"variable", 1, 0}}},
    {t_orf,
     {{"fix", 1, 1},          {"stream", 1, 3},        {"undefined", 1, 2},     {"variable", 3, 0},
      {"var_intel", 5, 56},   {"var_ascii", 5, 40},    {"var_ebcdic", 5, 48},   {"var_4b", 5, 32},
      {"var_2b_in", 7, 64},   {"var_4b_in", 7, 72},    {"var2b_data", 4, 16},   {"var_2b", 5, 0},
      {"eaf", 3, 18},         {"dtaus_d", 7, 96},      {"dtaus_d_ae", 10, 104}, {"dtaus_d_ea0", 11, 112},
      {"dtaus_d_ea1", 11, 120}, {"dtaus_dt", 8, 128},  {"dtaus_dt_ae", 11, 88}, {"dtaus_dt_ea0", 12, 136},
      {"dtaus_dt_ea1", 12, 144}, {"dtaus_t", 7, 152},  {"dtaus_t_ae", 10, 160}, {"dtaus_t_ea0", 11, 168},
      {"dtaus_t_ea1", 11, 184}, {"dtaus_td", 8, 192},  {"dtaus_td_ae", 11, 200}, {"dtaus_td_ea0", 12, 80},
      {"dtaus_td_ea1", 12, 176}, {"asn1", 4, 208},     {"asn1_blk", 6, 216},    {"asn1_stream", 6, 224}}},
};

// Passes the token to lookup as a C string. A null result means no row accepts the token as one of
// its abbreviations.
const KeywordRow *find(const KeywordRow *table, const std::string &token)
{
    return zark::util::lookup(table, token.c_str());
}

TEST(Kwtable, HoldsEveryKeywordOnceWithItsMinimumSlotValueAndTable)
{
    // Row 0 is a header whose minimum field holds the count of keyword rows; the keywords
    // themselves are rows 1 to 82.
    ASSERT_EQ(kwtable[0].minimum, 82);
    ASSERT_EQ(kKeywords.size(), 82u);
    std::map<std::string, const KeywordRow *> rows;
    for (int i = 1; i <= 82; ++i) {
        // The map insert fails on a repeated name, and the strcmp check demands strictly ascending
        // order, so a new keyword must go in its alphabetical place.
        EXPECT_TRUE(rows.emplace(kwtable[i].name, &kwtable[i]).second) << kwtable[i].name;
        if (i > 1) {
            EXPECT_LT(std::strcmp(kwtable[i - 1].name, kwtable[i].name), 0) << "alphabetical";
        }
    }
    // Each expected keyword must be present with exactly the minimum, slot, stored value and value
    // table listed above.
    for (const Row &k : kKeywords) {
        ASSERT_TRUE(rows.count(k.name)) << k.name;
        const KeywordRow &r = *rows[k.name];
        EXPECT_EQ(r.minimum, k.minimum) << k.name;
        EXPECT_EQ(r.slot, k.slot) << k.name;
        EXPECT_EQ(r.value, k.value) << k.name;
        EXPECT_EQ(r.table, k.table) << k.name;
    }
    // Every slot but 0, 3 and 14 has a keyword.
    std::set<int> slots;
    for (const Row &k : kKeywords) slots.insert(k.slot);
    // The set only counts whether a slot is used, so this checks that each slot from 1 upward is
    // used by at least one keyword, except 3 and 14, which must stay unused; slot 0 is not
    // checked.
    for (int s = 1; s < ZK_PARAM_SLOTS; ++s) EXPECT_EQ(slots.count(s), (s == 3 || s == 14) ? 0u : 1u) << s;
}

// Every abbreviation of every keyword from its minimum up finds a row of
// the keyword's own slot with the same value and value table; the only
// abbreviations that find an earlier synonym are those of "messages"
// (taken by message_file) and "par" (parameter_file before parfile).
TEST(Kwtable, EveryAbbreviationFromItsMinimumFindsItsOwnSetting)
{
    // Collects the abbreviations that resolve to a different row of the same slot. For example,
    // "mess" meets the minimum of 2 for messages but finds message_file, and "par" meets the
    // minimum of 3 for parfile but finds parameter_file.
    std::set<std::string> by_synonym;
    for (const Row &k : kKeywords) {
        const std::string name = k.name;
        for (std::size_t len = 1; len <= name.size(); ++len) {
            const std::string token = name.substr(0, len);
            const KeywordRow *r = find(kwtable, token);
            // A prefix shorter than the keyword's minimum may find nothing or a different keyword,
            // but never this keyword itself.
            if (static_cast<int>(len) < k.minimum) {
                // Too short for this keyword: it finds another keyword or none.
                if (r != nullptr) {
                    EXPECT_NE(std::string(r->name), name) << token;
                }
                continue;
            }
            ASSERT_NE(r, nullptr) << token;
            EXPECT_EQ(r->slot, k.slot) << token;
            EXPECT_EQ(r->value, k.value) << token;
            EXPECT_EQ(r->table, k.table) << token;
            // A synonym is accepted here because slot, value and table were already checked to
            // match.
            if (std::string(r->name) != name) by_synonym.insert(token);
        }
        // A token longer than the full name, such as "compressx", must match no row at all.
        EXPECT_EQ(find(kwtable, name + "x"), nullptr) << name;
    }
    const std::set<std::string> expected = {"me", "mes", "mess", "messa", "messag", "message", "par"};
    EXPECT_EQ(by_synonym, expected);
}

TEST(Kwtable, ValueTablesFindEveryWordByItsAbbreviations)
{
    for (const auto &[table, words] : kTables) {
        // Value tables use the same header convention: row 0's minimum holds the count of words
        // that follow it.
        ASSERT_EQ(table[0].minimum, static_cast<int>(words.size()));
        for (std::size_t i = 0; i < words.size(); ++i) {
            const KeywordRow &row = table[i + 1];
            EXPECT_STREQ(row.name, words[i].name);
            EXPECT_EQ(row.minimum, words[i].minimum) << row.name;
            EXPECT_EQ(row.value, words[i].value) << row.name;
            EXPECT_EQ(row.slot, 0);
            EXPECT_EQ(row.table, nullptr);
        }
        for (const Word &w : words) {
            const std::string name = w.name;
            // Only prefixes from each word's minimum up to its full length are walked; shorter
            // ones are checked by hand below.
            for (std::size_t len = static_cast<std::size_t>(w.minimum); len <= name.size(); ++len) {
                const KeywordRow *r = find(table, name.substr(0, len));
                ASSERT_NE(r, nullptr) << name.substr(0, len);
                EXPECT_EQ(r->value, w.value) << name.substr(0, len);
            }
        }
    }
    // Abbreviations below a word's minimum.
    EXPECT_EQ(find(t_sho, "a"), nullptr);
    // "n" finds nein, the first word in order that it satisfies, since nein and no both accept it
    // and both store 0.
    EXPECT_EQ(find(t_yn, "n")->value, 0);
    EXPECT_STREQ(find(t_yn, "n")->name, "nein");
    // "var_4b" is the full name of var_4b (minimum 5), so it gives 32. "var" has length 3, which
    // meets variable's minimum of 3, so it gives 0. "dtaus_dt" has length 8, which only satisfies
    // dtaus_dt itself, because the longer dtaus_dt_* words need 11 or 12 characters.
    EXPECT_EQ(find(t_orf, "var_4b")->value, 32);
    EXPECT_EQ(find(t_orf, "var_2b")->value, 0);
    EXPECT_EQ(find(t_orf, "var")->value, 0);
    EXPECT_EQ(find(t_orf, "dtaus_dt")->value, 128);
    // "no" is too short for both nocut and nosuppress, which each need 3 characters.
    EXPECT_EQ(find(t_opt, "no"), nullptr);
}

TEST(Kwtable, NodeCompareFollowsTheAbbreviationRule)
{
    const KeywordRow row{"compress", 3, 1, 1, nullptr};
    // node_compare takes the address of the token pointer, not the pointer itself; 0 means the row
    // accepts the token.
    auto cmp = [&](const char *token) { return node_compare(&token, &row); };
    EXPECT_EQ(cmp("com"), 0);
    EXPECT_EQ(cmp("compress"), 0);
    // The three failures below are, in order: a prefix shorter than the minimum of 3, a token
    // longer than the name, and a token that differs within the prefix.
    EXPECT_NE(cmp("co"), 0);
    EXPECT_NE(cmp("compresss"), 0);
    EXPECT_NE(cmp("comx"), 0);
    EXPECT_NE(cmp(""), 0);
    // The comparison is case-sensitive, so upper-case input only matches once it has been lowered.
    EXPECT_NE(cmp("COM"), 0);  // tokens arrive lowered
}

TEST(CharacterTables, LowerHexAndNonHexAgreeWithTheirDefinitions)
{
    std::string non_hex;
    // lowertab maps only A to Z, each shifted by 32, and leaves every other byte as it is. HexVal
    // gives a hex digit's value, of either case, and 0xFF for any other byte.
    for (int c = 0; c < 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(lowertab[c], upper ? c + 32 : c) << c;
        const bool hex = std::isxdigit(c) != 0;
        EXPECT_EQ(HexVal[c], hex ? std::stoi(std::string(1, static_cast<char>(c)), nullptr, 16) : 0xFF) << c;
        // Byte 0 is left out because it would end nonHEX as a C string, so the expected string is
        // every other non-hex byte in ascending order.
        if (c != 0 && !hex) non_hex += static_cast<char>(c);
    }
    EXPECT_EQ(std::string(nonHEX), non_hex);
    // strcspn counts the leading characters that are not in nonHEX. All seven characters of
    // "00aAfF9" are hex, giving 7, while "0g" stops at g, giving 1.
    EXPECT_EQ(std::strcspn("00aAfF9", nonHEX), 7u);
    EXPECT_EQ(std::strcspn("0g", nonHEX), 1u);
}

}  // namespace

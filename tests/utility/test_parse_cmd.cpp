// The parser of the parameter language (parse_cmd in both modes) and its
// helpers: find_end, parprio, lowerCase, zk_parse_key, km_parse, testlog,
// the value readers and the masking of passwords in messages.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "utility/zkupmod_internal.h"
#include "zkupmod.h"

namespace {

// Tests the parameter-language parser and its helpers by running texts through parse_cmd in
// command ('C') or parameter-file ('P') mode and reading back the ParamBlock it fills. Parsed
// bundles one block with the return code and error token, and reads numeric slot values, pool
// texts through zk_param_text and the list of given slots through zk_param_given. parse starts
// every call from a cleared block, while parse_into leaves the block as the caller had it, so
// lines of one parameter file can accumulate. Table cases pin codes and stored numbers, and a
// seeded random run checks the keyword tables against the parser. kUnset is the length that
// numeric slots keep, and the length slot 0 keeps when nothing was parsed.
constexpr uint16_t kUnset = 0xFFFF;

struct Parsed {
    // Starts at -99, a code no test expects, so a missing assignment shows up as a mismatch.
    int rc = -99;
    ParamBlock block;
    std::string token;

    // For a text slot, value is the text's offset in the pool and length its byte count; for a
    // numeric slot, value is the stored number and length stays kUnset.
    uint16_t value(int slot) const { return block.slot[slot].value; }
    uint16_t length(int slot) const { return block.slot[slot].length; }
    std::string text(int slot) const
    {
        int32_t len = 0;
        const char *t = zk_param_text(&block, slot, &len);
        return t != nullptr ? std::string(t, static_cast<std::size_t>(len)) : "<none>";
    }
    // The slots given (slot 0 aside).
    std::vector<int> given() const
    {
        std::vector<int> s;
        // Slot 0 is skipped because it holds the pool's fill level, not a parameter.
        for (int i = 1; i < ZK_PARAM_SLOTS; ++i)
            if (zk_param_given(&block, i)) s.push_back(i);
        return s;
    }
};

// The length goes in by address and the block is not cleared, so successive calls add to what
// earlier calls stored; a null error token is turned into "<null>" for readable failures.
int parse_into(ParamBlock &block, const std::string &text, char mode, std::string *token = nullptr)
{
    const int32_t len = static_cast<int32_t>(text.size());
    char *tok = nullptr;
    const int rc = parse_cmd(text.data(), &len, &block, &tok, mode);
    if (token != nullptr) *token = tok != nullptr ? tok : "<null>";
    return rc;
}

// A fresh cleared block per call, so results never leak between cases.
Parsed parse(const std::string &text, char mode = 'C')
{
    Parsed p;
    zk_param_clear(&p.block);
    p.rc = parse_into(p.block, text, mode, &p.token);
    return p;
}

// The map is ordered by slot, so its keys are also the ascending list that given() must return.
struct Case {
    const char *text;
    char mode;
    int rc;
    std::map<int, int> values;  // slot -> stored value
};

// Examples with their codes and the numbers they store.
TEST(ParseCmd, ExamplesStoreTheirValuesOrFailWithTheirCodes)
{
    // Where an error code comes with stored values, the items before the failing one stay stored:
    // "compress, show=all" keeps slot 1 and then stops at the blank. Repeating a slot gives 360,
    // show, info and parfile are refused with 90 in 'P' mode, and a bare keyword that needs a
    // value gives 82.
    const std::vector<Case> cases = {
        {"comp", 'C', 0, {{1, 1}}},
        {"c", 'C', 81, {}},
        {"cx", 'C', 81, {}},
        {"cx7", 'C', 0, {{23, 1}}},
        {"u", 'C', 0, {{1, 0}}},
        {"compress,show=all", 'C', 0, {{1, 1}, {37, 1}}},
        {"COMPRESS,SHOW=ALL", 'C', 0, {{1, 1}, {37, 1}}},
        {"compress, show=all", 'C', 81, {{1, 1}}},
        {"compress,,show=all", 'C', 81, {{1, 1}}},
        {"compress,", 'C', 0, {{1, 1}}},
        {"show=all,show=none", 'C', 360, {{37, 1}}},
        {"show=all", 'P', 90, {}},
        {"info=no", 'P', 90, {}},
        {"show=,compress", 'C', 82, {}},
        {"show", 'C', 82, {}},
        {"mode=adc", 'C', 0, {{23, 3}}},
        {"adc", 'C', 0, {{23, 3}}},
        {"mode=zarkenc", 'C', 0, {{23, 0x13}}},
        {"mode=aes", 'C', 0, {{23, 0x23}}},
        {"mode=header", 'C', 82, {}},
        {"mode=ndc", 'C', 82, {}},       // only the method words are mode values
        {"mode=compress", 'C', 82, {}},
        {"exk10=exk10", 'C', 0, {{6, 1}}},
        {"exd20=exd2", 'C', 0, {{5, 1}}},
        {"exk10=exd10", 'C', 360, {}},
        {"exk10", 'C', 82, {}},
        {"exk10=nothing", 'C', 82, {}},
        {"option=cut", 'C', 0, {{26, 0xFD}}},
        {"option=nocut", 'C', 0, {{26, 0xFC}}},
        {"option=suppress", 'C', 0, {{26, 0xF7}}},
        {"option=nosup", 'C', 0, {{26, 0xF3}}},
        {"cut", 'C', 0, {{26, 3}}},
        {"nocut", 'C', 0, {{26, 1}}},
        {"option=suppress,cut", 'C', 360, {{26, 0xF7}}},
        {"compress=show=all", 'C', 0, {{1, 1}, {37, 1}}},  // '=' behind a flag acts as a comma
        {"compress=yes", 'C', 81, {{1, 1}}},
        {"attr=common,fileinfo=ja,header=n", 'C', 0, {{2, 1}, {8, 1}, {13, 0}}},
        {"informat=dtaus_td_ea0,outrecformat=var_4b_in", 'C', 0, {{16, 80}, {28, 72}}},
        {"recformat=u,zarkcode=e", 'C', 0, {{35, 2}, {12, 0}}},
        {"'compress,show=all'", 'C', 0, {{1, 1}, {37, 1}}},
        {"'compress", 'C', 81, {}},
        {"'", 'C', 81, {}},
        {"zarkin", 'C', 82, {}},
        {"zarkin,compress", 'C', 82, {}},
        {"parfile=x", 'P', 90, {}},
        {"parameter_file=x", 'P', 90, {}},
        {"compress ! make it small", 'P', 0, {{1, 1}}},
        {" compress", 'P', 0, {}},
        {"!compress", 'P', 0, {}},
        {"compress \"", 'P', 82, {}},   // unbalanced double quotes: the line is refused
        {"ndc,notest,nopath,user_io,inuser_io,outuser_io", 'C', 0,
         {{24, 1}, {25, 1}, {43, 1}, {39, 1}, {18, 1}, {30, 1}}},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.text, c.mode);
        EXPECT_EQ(p.rc, c.rc) << c.text;
        // Each expected number must be in its slot with the length left at kUnset, which tells it
        // apart from a pool text.
        for (const auto &[slot, value] : c.values) {
            EXPECT_EQ(p.value(slot), value) << c.text << " slot " << slot;
            EXPECT_EQ(p.length(slot), kUnset) << c.text << " slot " << slot;
        }
        std::vector<int> expected;
        for (const auto &sv : c.values) expected.push_back(sv.first);
        // Comparing the whole list catches any slot set beyond those the case names.
        EXPECT_EQ(p.given(), expected) << c.text;
    }
}

TEST(ParseCmd, TextValuesKeepCaseParenthesesBlanksAndQuotes)
{
    // An empty value stores a zero-length text, and the item after it is still parsed.
    Parsed p = parse("zarkin=,compress");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.text(10), "");
    EXPECT_EQ(p.length(10), 0);
    EXPECT_EQ(p.value(1), 1);

    // Commas inside parentheses belong to the value, and the parentheses are kept.
    p = parse("zarkin=(a,b),compress");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.text(10), "(a,b)");
    EXPECT_EQ(p.value(1), 1);

    // Brackets, '=' inside parentheses, mixed case and, in 'C' mode, a blank all stay in a text
    // value as typed.
    p = parse("zarkout=([*.txt=*.gz],y),ZarkFile=Dir/File.TXT,log=a b");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.text(11), "([*.txt=*.gz],y)");
    EXPECT_EQ(p.text(9), "Dir/File.TXT");
    EXPECT_EQ(p.text(20), "a b");

    // kmexit allows a nested pair of parentheses; if one is left open, parsing fails with 82.
    p = parse("kmexit=(f(l)p,q)");
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.text(19), "(f(l)p,q)");
    EXPECT_EQ(parse("kmexit=(f(l").rc, 82);
    EXPECT_EQ(parse("zarkin=(a,b").rc, 82);

    // A parameter-file line: the value holds what lies between the quotes,
    // a '!' inside them included.
    p = parse("password=\"a!b c\",compress ! comment", 'P');
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.text(33), "\"a!b c\"");
    EXPECT_EQ(p.value(1), 1);

    // The pool: texts one after the other, each with its zero byte.
    p = parse("zarkin=ab,zarkout=cde");
    // Worked pool: "ab" at offset 0 plus its zero byte, then "cde" at offset 3 plus its zero byte,
    // so slot 0 records 7 bytes used and gets length 0.
    EXPECT_EQ(p.value(10), 0);
    EXPECT_EQ(p.value(11), 3);
    EXPECT_EQ(p.value(0), 7);
    EXPECT_EQ(p.length(0), 0);
    EXPECT_EQ(std::memcmp(p.block.pool, "ab\0cde\0", 7), 0);
}

TEST(ParseCmd, PoolTakesAValueThatFillsItExactlyAndNoMore)
{
    // ZK_PARAM_POOL - 1 characters plus the zero byte fill the pool exactly, so slot 0 reaches
    // ZK_PARAM_POOL; one more character gives 82.
    const std::string fits(ZK_PARAM_POOL - 1, 'n');
    Parsed p = parse("zarkin=" + fits);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.length(10), ZK_PARAM_POOL - 1);
    EXPECT_EQ(p.value(0), ZK_PARAM_POOL);
    EXPECT_EQ(parse("zarkin=" + fits + "n").rc, 82);
    // Across lines the pool fills up too.
    ParamBlock b;
    zk_param_clear(&b);
    // 3000 + 1 and 918 + 1 bytes add to 3920, and the check that follows requires this to equal
    // ZK_PARAM_POOL.
    EXPECT_EQ(parse_into(b, "zarkin=" + std::string(3000, 'a'), 'P'), 0);
    EXPECT_EQ(parse_into(b, "zarkout=" + std::string(918, 'b'), 'P'), 0);  // full now
    EXPECT_EQ(b.slot[0].value, ZK_PARAM_POOL);
    // Even an empty value needs one byte for its zero byte, and a full pool refuses it.
    EXPECT_EQ(parse_into(b, "log=", 'P'), 82);
}

TEST(ParseCmd, OverlongTokensMatchNothing)
{
    // A 512-character token is cut to 511 in the error token; 511 characters still match no
    // keyword, and overlong value words for show and mode give 82.
    Parsed p = parse(std::string(512, 'c'));
    EXPECT_EQ(p.rc, 81);
    EXPECT_EQ(p.token.size(), 511u);
    EXPECT_EQ(parse(std::string(511, 'c')).rc, 81);
    EXPECT_EQ(parse("show=" + std::string(600, 'a')).rc, 82);
    EXPECT_EQ(parse("mode=" + std::string(600, 'a')).rc, 82);
}

TEST(ParseCmd, ErrorTokenNamesTheFailingTokenAndHidesPasswords)
{
    // The error token is the failing keyword or value word in lower case, without its "=value"
    // part.
    EXPECT_EQ(parse("compress,Bogus=1").token, "bogus");
    EXPECT_EQ(parse("show=Loud").token, "loud");
    EXPECT_EQ(parse("mode=Fast").token, "fast");
    EXPECT_EQ(parse("exk10=exd10").token, "exd10");
    // An unbalanced parameter-file line is shown whole, its password masked.
    const Parsed p = parse("password=\"se!cret,compress", 'P');
    EXPECT_EQ(p.rc, 82);
    EXPECT_EQ(p.token, "password=********,compress");
    EXPECT_EQ(p.token.find("se!cret"), std::string::npos);
}

// The items as typed that the messages name: each slot's, the one the
// parse stopped at (case and abbreviation kept), shown with passwords
// masked and without the parentheses of a list value (but for kmexit's).
TEST(ParseCmd, ItemsAsTyped)
{
    using zark::util::failed_item;
    using zark::util::shown_item;
    using zark::util::typed_item;
    // typed_item and failed_item take no block: they report on the most recent parse, so they must
    // be called after it and before the next one.
    const std::string ok = "Comp,IrDelim=0D0A,zarkin=(a,b),Show=All";
    EXPECT_EQ(parse(ok).rc, 0);
    EXPECT_EQ(typed_item(ZK_SLOT_DIRECTION), "Comp");
    EXPECT_EQ(typed_item(ZK_SLOT_INDELIM), "IrDelim=0D0A");
    EXPECT_EQ(typed_item(ZK_SLOT_ZARKIN), "zarkin=(a,b)");
    EXPECT_EQ(typed_item(ZK_SLOT_SHOW), "Show=All");
    EXPECT_EQ(typed_item(ZK_SLOT_MODE), "");
    EXPECT_EQ(failed_item(), "");
    struct Stop {
        const char *text;
        int rc;
        const char *item;
        const char *shown;
    };
    // shown_item drops the parentheses of a list value except for kmexit's, and masks passwords;
    // 104 is the low byte of 360 (0x168 & 0xFF), the code for a slot given twice.
    for (const Stop &c : {Stop{"compress,Bogus=1,show=all", 81, "Bogus", "Bogus"},
                          Stop{"show=Loud,compress", 82, "show=Loud", "show=Loud"},
                          Stop{"option=(cut,suppress),compress", 82, "option=(cut,suppress)", "option=cut,suppress"},
                          Stop{"show=all,sh=(none", 104, "sh=(none", "sh=(none"},
                          Stop{"show", 82, "show", "show"},
                          Stop{"kmexit=(f(l)p", 82, "kmexit=(f(l)p", "kmexit=(f(l)p"},
                          Stop{"kmexit=(f(l)p),kmexit=(g(l)q)", 104, "kmexit=(g(l)q)", "kmexit=(g(l)q)"},
                          Stop{"password=se,password=(x,y)", 104, "password=(x,y)", "password=********"},
                          Stop{"'compress", 81, "'compress", "'compress"}}) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;  // the items are views into it
        // Only the low byte of the code is compared.
        EXPECT_EQ(parse(text).rc & 0xFF, c.rc);
        EXPECT_EQ(failed_item(), c.item);
        EXPECT_EQ(shown_item(failed_item()), c.shown);
    }
}

TEST(ParseCmd, LinesOfAParameterFileAccumulateInOneBlock)
{
    ParamBlock b;
    zk_param_clear(&b);
    // Text after '!' is a comment in 'P' mode; "a" takes pool bytes 0-1 and "b" starts at 2, so
    // the pool is at 4 after two lines.
    EXPECT_EQ(parse_into(b, "zarkin=a ! input", 'P'), 0);
    EXPECT_EQ(parse_into(b, "zarkout=b,compress", 'P'), 0);
    EXPECT_EQ(b.slot[10].value, 0);
    EXPECT_EQ(b.slot[11].value, 2);
    EXPECT_EQ(b.slot[0].value, 4);
    EXPECT_EQ(b.slot[1].value, 1);
    // Repeats are detected across lines because the block keeps earlier slots.
    EXPECT_EQ(parse_into(b, "zarkin=c", 'P'), 360);  // given on an earlier line
    // A length of 0 leaves the block as it was.
    ParamBlock fresh;
    zk_param_clear(&fresh);
    // An empty string leaves slot 0's length at kUnset, whereas any real parse sets it to 0.
    EXPECT_EQ(parse_into(fresh, "", 'C'), 0);
    EXPECT_EQ(fresh.slot[0].length, kUnset);
}

// Random parameter strings built from the tables, with random
// abbreviations and case, parse to exactly the values they name.
TEST(ParseCmd, RandomParameterStringsParseToTheirSettings)
{
    // A fixed seed makes every round reproducible, so a failure can be replayed from the printed
    // parameters.
    std::mt19937 rng(20240514);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The length falls between row.minimum and the full name: an 8-letter name with minimum 3
    // gives 3 + pick(6), that is 3 to 8 characters, and each letter is upper-cased with even odds.
    auto abbreviate = [&](const KeywordRow &r) {
        const int n = static_cast<int>(std::strlen(r.name));
        std::string s(r.name, static_cast<std::size_t>(r.minimum + pick(n - r.minimum + 1)));
        for (char &c : s)
            if (pick(2) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // In 'P' mode blanks become '_', since a blank outside quotes ends the line's parameters
    // there.
    const char kTextChars[] = "abcXYZ019./_-*?[]= ";
    for (int round = 0; round < 400; ++round) {
        const char mode = pick(2) == 0 ? 'C' : 'P';
        std::map<int, int> numbers;
        std::map<int, std::string> texts;
        std::string params;
        const int count = 1 + pick(8);
        for (int k = 0; k < count; ++k) {
            // Row 0 of a table is skipped; for the value tables below, its minimum field serves as
            // the row count.
            const KeywordRow &row = kwtable[1 + pick(ZK_KEYWORDS)];
            const int slot = row.slot;
            // Picking a slot twice would end the parse with 360, so repeats are dropped.
            if (numbers.count(slot) || texts.count(slot)) continue;
            // show and parfile are refused in 'P' mode with 90.
            if (mode == 'P' && (slot == ZK_SLOT_SHOW || slot == ZK_SLOT_PARFILE)) continue;
            std::string item = abbreviate(row);
            // Rows carrying a value other than 0xFFFF store it directly with no "=" part.
            if (row.value != 0xFFFF) {
                numbers[slot] = row.value;
            } else if (slot >= ZK_SLOT_EXD10 && slot <= ZK_SLOT_EXK20) {
                item += "=" + abbreviate(row);
                numbers[slot] = 1;
            } else if (row.table != nullptr) {
                const KeywordRow &w = row.table[1 + pick(row.table[0].minimum)];
                item += "=" + abbreviate(w);
                // The first row that the word matches (nein before no).
                numbers[slot] = zark::util::lookup(row.table, w.name)->value;
            } else if (slot == ZK_SLOT_MODE) {
                // Only these method keywords from the main table are accepted as mode values.
                static const char *kMethods[] = {"adc", "aes", "cx7", "cx8", "eight_bit", "zarkenc", "seven_bit", "vr8"};
                const KeywordRow *m = zark::util::lookup(kwtable, kMethods[pick(8)]);
                item += "=" + abbreviate(*m);
                numbers[slot] = m->value;
            } else {
                std::string t;
                const int len = pick(12);
                for (int i = 0; i < len; ++i) {
                    char c = kTextChars[pick(static_cast<int>(sizeof kTextChars) - 1)];
                    if (mode == 'P' && c == ' ') c = '_';
                    t += c;
                }
                // One text in four is wrapped as a list to check that commas inside parentheses
                // stay in the value.
                if (pick(4) == 0) t = "(" + t + ",x)";
                // A kmexit list gets the nested "(f(l)...)" form, the shape km_parse accepts.
                if (slot == ZK_SLOT_KMEXIT && !t.empty() && t[0] == '(') t = "(f(l)" + t + ")";
                item += "=" + t;
                texts[slot] = t;
            }
            params += (params.empty() ? "" : ",") + item;
        }
        const Parsed p = parse(params, mode);
        ASSERT_EQ(p.rc, 0) << params;
        std::vector<int> expected;
        for (int s = 1; s < ZK_PARAM_SLOTS; ++s)
            if (numbers.count(s) || texts.count(s)) expected.push_back(s);
        EXPECT_EQ(p.given(), expected) << params;
        for (const auto &[slot, v] : numbers) EXPECT_EQ(p.value(slot), v) << params;
        for (const auto &[slot, t] : texts) EXPECT_EQ(p.text(slot), t) << params;
    }
}

TEST(FindEnd, EndsAtTheFirstBlankOutsideQuotes)
{
    // The offset of the returned end, or -1 when find_end returns null.
    auto end = [](const std::string &line) -> long {
        const char *e = find_end(line.data(), static_cast<int32_t>(line.size()));
        return e == nullptr ? -1 : e - line.data();
    };
    // With no blank the end is the full length; a leading blank gives 0, a blank inside double
    // quotes is passed over, and an unclosed quote gives null.
    EXPECT_EQ(end("compress,show=all"), 17);
    EXPECT_EQ(end("compress ! x"), 8);
    EXPECT_EQ(end(" compress"), 0);
    EXPECT_EQ(end("log=\"a b\" rest"), 9);
    EXPECT_EQ(end("log=\"a b"), -1);
    EXPECT_EQ(end("\"\""), 2);
    EXPECT_EQ(end(""), 0);
}

TEST(Parprio, CommandBlockBeforeFileBlock)
{
    Parsed cmd = parse("mode=cx8");
    Parsed file = parse("maxrecords=1000,mode=adc", 'P');
    // 2 means the command block has the slot, which wins even when the file block has it too; 1
    // means only the file block has it; 0 means neither, and out-of-range slot 99 also gives 0.
    EXPECT_EQ(parprio(ZK_SLOT_MODE, &cmd.block, &file.block), 2);
    EXPECT_EQ(parprio(ZK_SLOT_MAXRECORDS, &cmd.block, &file.block), 1);
    EXPECT_EQ(parprio(ZK_SLOT_LOG, &cmd.block, &file.block), 0);
    EXPECT_EQ(parprio(99, &cmd.block, &file.block), 0);
}

TEST(LowerCase, LowersUpToTheTerminatorWithoutWritingOne)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    // The count bounds the bytes written: copying stops at the source's zero byte without writing
    // one, and the byte 0xC4 passes through unchanged.
    lowerCase(out, "AbC\xC4Z", 8);
    EXPECT_EQ(std::string(out, 6), "abc\xC4z#");
    std::memset(out, '#', sizeof out);
    lowerCase(out, "ABCDEF", 2);
    EXPECT_EQ(std::string(out, 3), "ab#");
}

struct KeyCase {
    std::string text;
    int status;
    std::string bytes;  // the key afterwards
};

TEST(ZkParseKey, ConvertsHexPasswordsAndRefusesMalformedOnes)
{
    // The X'..' form takes either case of X and needs an even, non-zero count of hex digits and a
    // closing apostrophe (29 otherwise); any other letter before the apostrophe gives 80, and a
    // plain key is kept as is.
    const std::vector<KeyCase> cases = {
        {"X'0aFF'", 0, std::string("\x0a\xff", 2)},
        {"x'41'", 0, "A"},
        {"X'0aF'", 29, ""},       // odd digit count
        {"X'0g'", 29, ""},
        {"Y'0a'", 80, ""},
        {"X'0a", 29, ""},         // no closing apostrophe
        {"X''", 29, ""},
        {"plain", 0, "plain"},
        {"p'lain", 29, ""},
        {"a", 0, "a"},
    };
    for (const KeyCase &c : cases) {
        // Zero-filling first means any byte left past the text afterwards can only have come from
        // zk_parse_key.
        auto u = std::make_unique<UtilityControl>();
        std::memset(u.get(), 0, sizeof *u);
        std::memcpy(u->key, c.text.data(), c.text.size());
        u->keylen = static_cast<int32_t>(c.text.size());
        UtilityControl *cell = u.get();
        zk_parse_key(&cell);
        EXPECT_EQ(u->status, c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(std::string(u->key, static_cast<std::size_t>(u->keylen)), c.bytes) << c.text;
            // A successful key is always followed by a zero byte.
            EXPECT_EQ(u->key[u->keylen], '\0') << c.text;
        }
    }
    // The text of a converted password is not left behind the key.
    auto u = std::make_unique<UtilityControl>();
    std::memset(u.get(), 0, sizeof *u);
    std::memcpy(u->key, "X'616263'", 9);
    u->keylen = 9;
    UtilityControl *cell = u.get();
    zk_parse_key(&cell);
    ASSERT_EQ(u->keylen, 3);
    // After the 9-character "X'616263'" becomes the 3 bytes "abc", every byte beyond them reads
    // zero, so the hex text is overwritten.
    for (std::size_t i = 3; i < sizeof u->key; ++i) EXPECT_EQ(u->key[i], 0) << i;
}

struct KmCase {
    const char *value;
    int rc;
    const char *function;
    const char *library;
    const char *parameter;
};

TEST(KmParse, SplitsFunctionLibraryAndParameter)
{
    // The function name comes before '(', the library is inside, and the parameter follows ')' up
    // to a comma unless the whole value is wrapped in outer parentheses. Without parentheses,
    // library and parameter keep their preset "-", and unbalanced forms give 271.
    const std::vector<KmCase> cases = {
        {"(f(l)p,q)", 0, "f", "l", "p,q"},
        {"f(l)p", 0, "f", "l", "p"},
        {"f(l)p,rest", 0, "f", "l", "p"},
        {"((f(l)p))", 0, "f", "l", "p"},
        {"f()", 0, "f", "", ""},
        {"f", 0, "f", "-", "-"},
        {"f(l", 271, nullptr, nullptr, nullptr},
        {"(f(l)p", 271, nullptr, nullptr, nullptr},
        {"(f(l)p)x", 271, nullptr, nullptr, nullptr},
        {"((f(l)p)", 271, nullptr, nullptr, nullptr},
    };
    for (const KmCase &c : cases) {
        std::string value = c.value;
        // Presetting "-" shows which outputs km_parse wrote.
        char function[ZK_KM_FUNCTION] = "-";
        char library[ZK_KM_LIBRARY] = "-";
        char parameter[ZK_KM_PARAMETER] = "-";
        EXPECT_EQ(km_parse(value.data(), function, library, parameter), c.rc) << c.value;
        if (c.rc == 0) {
            EXPECT_STREQ(function, c.function) << c.value;
            EXPECT_STREQ(library, c.library) << c.value;
            EXPECT_STREQ(parameter, c.parameter) << c.value;
        }
        EXPECT_EQ(value, c.value) << "the value is only read";
    }
    // Pieces that do not fit their areas are refused.
    char function[ZK_KM_FUNCTION];
    char library[ZK_KM_LIBRARY];
    char parameter[ZK_KM_PARAMETER];
    // Pieces of 255, 255 and 511 characters fit; one more character in any piece gives 271.
    std::string ok = std::string(255, 'f') + "(" + std::string(255, 'l') + ")" + std::string(511, 'p');
    EXPECT_EQ(km_parse(ok.data(), function, library, parameter), 0);
    EXPECT_EQ(std::strlen(parameter), 511u);
    std::string big = std::string(256, 'f');
    EXPECT_EQ(km_parse(big.data(), function, library, parameter), 271);
    big = "f(" + std::string(256, 'l') + ")";
    EXPECT_EQ(km_parse(big.data(), function, library, parameter), 271);
    big = "f(l)" + std::string(512, 'p');
    EXPECT_EQ(km_parse(big.data(), function, library, parameter), 271);
}

TEST(Testlog, RecognisesTheTwelveUpperCaseForms)
{
    // testlog returns 0 only when the text begins with one of these upper-case forms; lower case,
    // other values, an empty text or the form after another item all give 1.
    for (const char *t : {"SHOW(NONE)", "SHO(NONE)", "SH(NONE)", "SHOW=NONE,COMPRESS", "SHO=NONE",
                          "SH=NONE", "INFO(NO)", "INF(NO)", "IN(NO)", "INFO=NO", "INF=NO", "IN=NO"})
        EXPECT_EQ(testlog(t, nullptr), 0) << t;
    for (const char *t : {"show=none,compress", "SHOW=ALL", "", "COMPRESS,SHOW=NONE"})
        EXPECT_EQ(testlog(t, nullptr), 1) << t;
}

TEST(Values, NumbersDelimitersAndBufferSizes)
{
    int64_t v = -1;
    // "0x" reads as hex and a leading 0 as octal (017 is 15); reading stops at the first
    // non-digit, no digits gives 0 with code 0, and overflow gives 1.
    EXPECT_EQ(zk_read_number("0x1F", &v), 0);
    EXPECT_EQ(v, 31);
    EXPECT_EQ(zk_read_number("017", &v), 0);
    EXPECT_EQ(v, 15);
    EXPECT_EQ(zk_read_number("-12abc", &v), 0);
    EXPECT_EQ(v, -12);
    EXPECT_EQ(zk_read_number("abc", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(zk_read_number("99999999999999999999", &v), 1);

    int32_t d = 0;
    // Hex pairs fill the low bytes and the byte count goes in the top byte: "0d0a" is 2 bytes,
    // 0x0D0A, giving 0x02000D0A; odd or non-hex digits give 82.
    EXPECT_EQ(zk_read_delimiter("0d0a", 4, &d), 0);
    EXPECT_EQ(d, 0x02000D0A);
    EXPECT_EQ(zk_read_delimiter("0A", 2, &d), 0);
    EXPECT_EQ(d, 0x0100000A);
    EXPECT_EQ(zk_read_delimiter("0g", 2, &d), 82);
    EXPECT_EQ(zk_read_delimiter("0a0", 3, &d), 82);

    // 0 maps to 2048, while -1 and inputs from 3000000 up all map to 2621440.
    const std::vector<std::pair<int64_t, int32_t>> sizes = {
        {64, 65536}, {2561, 4096}, {300000, 327680}, {9999999, 2621440}, {280, 294912},
        {100, 114688}, {0, 2048}, {3000000, 2621440}, {290000, 294912}, {-1, 2621440}};
    for (const auto &[in, out] : sizes) EXPECT_EQ(zk_maxbuffer_bytes(in), out) << in;
}

// Each option setting reads as on, off or not given: bare nocut does not
// switch cutting on, and suppress and nosuppress differ.
TEST(Values, OptionWordsReadAsThreeStates)
{
    struct O {
        const char *text;
        int cut;
        int suppress;
    };
    const std::vector<O> cases = {
        {"option=cut", 1, -1}, {"option=nocut", 0, -1}, {"option=suppress", -1, 1},
        {"option=nosuppress", -1, 0}, {"cut", 1, -1}, {"nocut", 0, -1},
    };
    for (const O &o : cases) {
        const Parsed p = parse(o.text);
        ASSERT_EQ(p.rc, 0) << o.text;
        // Slot 26 decodes to 1 (on), 0 (off) or -1 (not given) for each option, independently.
        EXPECT_EQ(zk_option_cut(p.value(26)), o.cut) << o.text;
        EXPECT_EQ(zk_option_suppress(p.value(26)), o.suppress) << o.text;
    }
    // A stored 0 reads as not given for both options.
    EXPECT_EQ(zk_option_cut(0), -1);
    EXPECT_EQ(zk_option_suppress(0), -1);
}

TEST(MaskSecrets, HidesPasswordValuesOnly)
{
    using zark::util::mask_secrets;
    // Only a password value, including under an abbreviation such as PAS, is replaced by eight
    // asterisks whatever its length, up to the next comma.
    EXPECT_EQ(mask_secrets("compress,password=geheim,show=all"), "compress,password=********,show=all");
    EXPECT_EQ(mask_secrets("PAS=X'0A0B'"), "PAS=********");
    EXPECT_EQ(mask_secrets("'password=a,b'"), "'password=********,b'");
    // A password= inside another item's parentheses is part of that value and stays visible, as
    // does a bare keyword with no '='.
    EXPECT_EQ(mask_secrets("zarkin=(password=x,y),log=z"), "zarkin=(password=x,y),log=z");
    EXPECT_EQ(mask_secrets("compress=password=s"), "compress=password=********");
    EXPECT_EQ(mask_secrets("password"), "password");
}

}  // namespace

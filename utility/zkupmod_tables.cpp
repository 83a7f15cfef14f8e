// zark - the vocabulary of the parameter language: kwtable, the value
// tables and the character tables of the utility.
#include <array>
#include <cstddef>

#include "zkupmod.h"

namespace {

// The value of a keyword whose value is read after the equals sign.
constexpr int32_t kRead = ZK_PARAM_UNSET;

}  // namespace

extern "C" {

// Each subtable starts with a header row whose name is null and whose second field holds the
// number of named rows (rows_counted checks this below); the rows after it pair a name with a
// value. This one is named by the attributes row of kwtable. A named row beyond the number the
// macro gives is a compile error, since the array has that many rows plus one.
constexpr KeywordRow t_att[ZK_T_ATT_ROWS + 1] = {
    {nullptr, ZK_T_ATT_ROWS, 0, 0, nullptr},
    {"all", 1, 0, 11, nullptr},
    {"common", 1, 0, 1, nullptr},
    {"none", 1, 0, 0, nullptr},
};

// Named by the fileinfo and header rows of kwtable; the two spellings of each answer, ja and yes,
// nein and no, carry the same value. The names happen to be in ascending byte order, though the
// ascending check below runs only over kwtable.
constexpr KeywordRow t_yn[ZK_T_YN_ROWS + 1] = {
    {nullptr, ZK_T_YN_ROWS, 0, 0, nullptr},
    {"ja", 1, 0, 1, nullptr},
    {"nein", 1, 0, 0, nullptr},
    {"no", 1, 0, 0, nullptr},
    {"yes", 1, 0, 1, nullptr},
};

// Shared by two kwtable rows, character_set and zarkcode, which differ in name and in their first
// number but both point here.
constexpr KeywordRow t_chs[ZK_T_CHS_ROWS + 1] = {
    {nullptr, ZK_T_CHS_ROWS, 0, 0, nullptr},
    {"ascii", 1, 0, ZK_CHARSET_ASCII, nullptr},
    {"ebcdic", 1, 0, ZK_CHARSET_EBCDIC, nullptr},
};

// Named by the info row of kwtable; hold and yes give the same value, 1, and no gives 0.
constexpr KeywordRow t_inf[ZK_T_INF_ROWS + 1] = {
    {nullptr, ZK_T_INF_ROWS, 0, 0, nullptr},
    {"hold", 1, 0, 1, nullptr},
    {"no", 1, 0, 0, nullptr},
    {"yes", 1, 0, 1, nullptr},
};

// Named by the show row of kwtable. The two names that begin with the same letter, all and
// attributes, are the only rows here whose second field is 2; every other row has 1.
constexpr KeywordRow t_sho[ZK_T_SHO_ROWS + 1] = {
    {nullptr, ZK_T_SHO_ROWS, 0, 0, nullptr},
    {"all", 2, 0, ZK_SHOW_ALL, nullptr},
    {"attributes", 2, 0, ZK_SHOW_ATTRIBUTES, nullptr},
    {"error", 1, 0, ZK_SHOW_ERROR, nullptr},
    {"none", 1, 0, ZK_SHOW_NONE, nullptr},
    {"statistics", 1, 0, ZK_SHOW_STATISTICS, nullptr},
};

// Named by the option row of kwtable. Every value is 0xF0 or more, so zk_option_cut and
// zk_option_suppress read it in table form: bits 0-1 hold the cut field and bits 2-3 the suppress
// field. For example, 0xFD has cut field 1 (on) and suppress field 3 (not given), and 0xF7 has cut
// field 3 (not given) and suppress field 1 (on).
constexpr KeywordRow t_opt[ZK_T_OPT_ROWS + 1] = {
    {nullptr, ZK_T_OPT_ROWS, 0, 0, nullptr},
    {"cut", 1, 0, 0xFD, nullptr},
    {"nocut", 3, 0, 0xFC, nullptr},
    {"nosuppress", 3, 0, 0xF3, nullptr},
    {"suppress", 1, 0, 0xF7, nullptr},
};

// Named only by the recformat row of kwtable; the format rows of kwtable point to t_orf instead.
constexpr KeywordRow t_rfm[ZK_T_RFM_ROWS + 1] = {
    {nullptr, ZK_T_RFM_ROWS, 0, 0, nullptr},
    {"fix", 1, 0, 1, nullptr},
    {"stream", 1, 0, 3, nullptr},
    {"undefined", 1, 0, 2, nullptr},
    {"variable", 1, 0, 0, nullptr},
};

// Named by every in... and out... format row of kwtable. It is not in byte order (variable comes
// before var_intel), and nothing here requires it to be, because the ascending check covers
// kwtable alone. Two rows, variable and var_2b, carry the same value, 0.
constexpr KeywordRow t_orf[ZK_T_ORF_ROWS + 1] = {
    {nullptr, ZK_T_ORF_ROWS, 0, 0, nullptr},
    {"fix", 1, 0, 1, nullptr},
    {"stream", 1, 0, 3, nullptr},
    {"undefined", 1, 0, 2, nullptr},
    {"variable", 3, 0, 0, nullptr},
    {"var_intel", 5, 0, 56, nullptr},
    {"var_ascii", 5, 0, 40, nullptr},
    {"var_ebcdic", 5, 0, 48, nullptr},
    {"var_4b", 5, 0, 32, nullptr},
    {"var_2b_in", 7, 0, 64, nullptr},
    {"var_4b_in", 7, 0, 72, nullptr},
    {"var2b_data", 4, 0, 16, nullptr},
    {"var_2b", 5, 0, 0, nullptr},
    {"eaf", 3, 0, 18, nullptr},
    {"dtaus_d", 7, 0, 96, nullptr},
    {"dtaus_d_ae", 10, 0, 104, nullptr},
    {"dtaus_d_ea0", 11, 0, 112, nullptr},
    {"dtaus_d_ea1", 11, 0, 120, nullptr},
    {"dtaus_dt", 8, 0, 128, nullptr},
    {"dtaus_dt_ae", 11, 0, 88, nullptr},
    {"dtaus_dt_ea0", 12, 0, 136, nullptr},
    {"dtaus_dt_ea1", 12, 0, 144, nullptr},
    {"dtaus_t", 7, 0, 152, nullptr},
    {"dtaus_t_ae", 10, 0, 160, nullptr},
    {"dtaus_t_ea0", 11, 0, 168, nullptr},
    {"dtaus_t_ea1", 11, 0, 184, nullptr},
    {"dtaus_td", 8, 0, 192, nullptr},
    {"dtaus_td_ae", 11, 0, 200, nullptr},
    {"dtaus_td_ea0", 12, 0, 80, nullptr},
    {"dtaus_td_ea1", 12, 0, 176, nullptr},
    {"asn1", 4, 0, 208, nullptr},
    {"asn1_blk", 6, 0, 216, nullptr},
    {"asn1_stream", 6, 0, 224, nullptr},
};

// In alphabetical order of the names; the first matching row wins.
constexpr KeywordRow kwtable[ZK_KEYWORDS + 1] = {
    {nullptr, ZK_KEYWORDS, 0, 0, nullptr},
    {"adc", 2, 23, 0x03, nullptr},
    {"aes", 2, 23, 0x23, nullptr},
    {"ascii_ebcdic", 2, 40, kRead, nullptr},
    {"attributes", 2, 2, kRead, t_att},
    {"buffer_size", 2, 21, kRead, nullptr},
    {"character_set", 2, 12, kRead, t_chs},
    {"code_table", 3, 38, kRead, nullptr},
    {"compress", 3, 1, 1, nullptr},
    {"cut", 2, 26, 3, nullptr},
    {"cx7", 3, 23, 0x01, nullptr},
    {"cx8", 3, 23, 0x00, nullptr},
    {"decompress", 3, 1, 0, nullptr},
    {"ebcdic_ascii", 2, 41, kRead, nullptr},
    {"eight_bit", 2, 23, 0x00, nullptr},
    {"exd10", 4, 4, kRead, nullptr},
    {"exd20", 4, 5, kRead, nullptr},
    {"exk10", 4, 6, kRead, nullptr},
    {"exk20", 4, 7, kRead, nullptr},
    {"fileinfo", 3, 8, kRead, t_yn},
    {"header", 1, 13, kRead, t_yn},
    {"in_format", 4, 16, kRead, t_orf},
    {"indelim", 6, 15, kRead, nullptr},
    {"info", 3, 37, kRead, t_inf},
    {"informat", 5, 16, kRead, t_orf},
    {"inrecdelim", 6, 15, kRead, nullptr},
    {"inrecformat", 6, 16, kRead, t_orf},
    {"inrecsize", 6, 17, kRead, nullptr},
    {"insize", 3, 17, kRead, nullptr},
    {"inuser_io", 3, 18, 1, nullptr},
    {"irdelim", 3, 15, kRead, nullptr},
    {"irecdelim", 5, 15, kRead, nullptr},
    {"irecformat", 5, 16, kRead, t_orf},
    {"irecsize", 5, 17, kRead, nullptr},
    {"irformat", 3, 16, kRead, t_orf},
    {"irsize", 3, 17, kRead, nullptr},
    {"kmexit", 2, 19, kRead, nullptr},
    {"log", 2, 20, kRead, nullptr},
    {"maxbuffer", 4, 21, kRead, nullptr},
    {"maxrecords", 4, 22, kRead, nullptr},
    {"message_file", 2, 20, kRead, nullptr},
    {"messages", 2, 20, kRead, nullptr},
    {"mode", 3, 23, kRead, nullptr},
    {"msgfile", 2, 20, kRead, nullptr},
    {"ndc", 3, 24, 1, nullptr},
    {"nocut", 4, 26, 1, nullptr},
    {"nopath", 3, 43, 1, nullptr},
    {"notest", 4, 25, 1, nullptr},
    {"option", 2, 26, kRead, t_opt},
    {"ordelim", 3, 27, kRead, nullptr},
    {"orecdelim", 5, 27, kRead, nullptr},
    {"orecformat", 5, 28, kRead, t_orf},
    {"orecsize", 5, 29, kRead, nullptr},
    {"orformat", 3, 28, kRead, t_orf},
    {"orsize", 3, 29, kRead, nullptr},
    {"out_format", 5, 28, kRead, t_orf},
    {"outdelim", 6, 27, kRead, nullptr},
    {"outformat", 4, 28, kRead, t_orf},
    {"outpath", 4, 42, kRead, nullptr},
    {"outrecdelim", 7, 27, kRead, nullptr},
    {"outrecformat", 7, 28, kRead, t_orf},
    {"outrecsize", 7, 29, kRead, nullptr},
    {"outsize", 4, 29, kRead, nullptr},
    {"outuser_io", 4, 30, 1, nullptr},
    {"pad_char", 3, 31, kRead, nullptr},
    {"parameter_file", 3, 32, kRead, nullptr},
    {"parfile", 3, 32, kRead, nullptr},
    {"password", 3, 33, kRead, nullptr},
    {"recdelim", 4, 34, kRead, nullptr},
    {"recformat", 4, 35, kRead, t_rfm},
    {"records_in_buffer", 4, 22, kRead, nullptr},
    {"recsize", 4, 36, kRead, nullptr},
    {"seven_bit", 3, 23, 0x01, nullptr},
    {"show", 2, 37, kRead, t_sho},
    {"translate", 3, 38, kRead, nullptr},
    {"uncompress", 1, 1, 0, nullptr},
    {"user_io", 2, 39, 1, nullptr},
    {"vr8", 1, 23, 0x02, nullptr},
    {"zarkcode", 5, 12, kRead, t_chs},
    {"zarkenc", 5, 23, 0x13, nullptr},
    {"zarkfile", 5, 9, kRead, nullptr},
    {"zarkin", 5, 10, kRead, nullptr},
    {"zarkout", 5, 11, kRead, nullptr},
};

}  // extern "C"

namespace {

// True only for 0-9, A-F and a-f; make_nonhex uses it to choose the bytes it keeps.
constexpr bool is_hex(unsigned c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Builds at compile time the reference that lowertab must equal: only 'A'..'Z' move, each by 'a' -
// 'A' (32), so 'Q' (81) becomes 113 ('q'); every other byte, including those above 127, maps to
// itself.
constexpr std::array<unsigned char, 256> make_lower()
{
    std::array<unsigned char, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}

// Builds the reference for HexVal. A digit maps to its value, for example 'c' gives 'c' - 'a' + 10
// = 12; every other byte maps to 0xFF, which marks it as not a hex digit.
constexpr std::array<unsigned char, 256> make_hexval()
{
    std::array<unsigned char, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') t[c] = static_cast<unsigned char>(c - '0');
        else if (c >= 'A' && c <= 'F') t[c] = static_cast<unsigned char>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') t[c] = static_cast<unsigned char>(c - 'a' + 10);
        else t[c] = 0xFF;
    }
    return t;
}

// Collects, in increasing order, each byte from 1 to 255 that is_hex rejects, then a terminator.
// Byte 0 is left out because it is the terminator. That makes 255 - 22 = 233 bytes plus the
// terminator, so the array sized by sizeof nonHEX has to be 234 long.
constexpr std::array<char, sizeof nonHEX> make_nonhex()
{
    std::array<char, sizeof nonHEX> t{};
    std::size_t n = 0;
    for (unsigned c = 1; c < 256; ++c)
        if (!is_hex(c)) t[n++] = static_cast<char>(c);
    t[n] = '\0';
    return t;
}

// Used only by the static_asserts that compare the hand-written extern "C" tables with them;
// nothing reads them at run time.
constexpr auto kLower = make_lower();
constexpr auto kHexVal = make_hexval();
constexpr auto kNonHex = make_nonhex();

// Checks only the header row, that its name is null and that its second field equals the number of
// rows after it. N is deduced from the array, so the check compares the macro-sized length with
// the stored count.
template <std::size_t N>
constexpr bool rows_counted(const KeywordRow (&t)[N])
{
    return t[0].minimum == static_cast<int32_t>(N - 1) && t[0].name == nullptr;
}

// Requires each name to sort strictly after the one before it, byte by byte as unsigned values.
// Equal names therefore fail, which keeps duplicates out.
constexpr bool ascending(const KeywordRow *t, int n)
{
    // Starts at 2 because row 0 is the header and row 1 has nothing before it to compare with.
    for (int i = 2; i <= n; ++i) {
        const char *a = t[i - 1].name;
        const char *b = t[i].name;
        while (*a != '\0' && *a == *b) ++a, ++b;
        // For example, in_format against indelim: '_' (0x5F) is less than 'd' (0x64), so the pair
        // passes.
        if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
    }
    return true;
}

// All nine tables have their header row checked; only kwtable also gets its order checked, and a
// failing check stops the build.
static_assert(rows_counted(kwtable) && rows_counted(t_att) && rows_counted(t_yn) &&
              rows_counted(t_chs) && rows_counted(t_inf) && rows_counted(t_sho) &&
              rows_counted(t_opt) && rows_counted(t_rfm) && rows_counted(t_orf));
static_assert(ascending(kwtable, ZK_KEYWORDS), "kwtable is kept in alphabetical order");

}  // namespace

extern "C" {

// Hand-written copy of make_lower's table, exported for C code; a static_assert below rejects any
// byte that differs from it.
constexpr unsigned char lowertab[256] = {
    /* 00 */ 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    /* 10 */ 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    /* 20 */ 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    /* 30 */ 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    /* 40 */ 0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    /* 50 */ 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    /* 60 */ 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    /* 70 */ 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    /* 80 */ 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    /* 90 */ 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    /* A0 */ 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    /* B0 */ 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    /* C0 */ 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    /* D0 */ 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    /* E0 */ 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    /* F0 */ 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Exported for C code; holds 0xFF for every byte that is not a hex digit. A static_assert below
// keeps it equal to make_hexval's table.
constexpr unsigned char HexVal[256] = {
    /* 00 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 10 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 20 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 30 */ 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 40 */ 0xFF, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 50 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 60 */ 0xFF, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 70 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 80 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* 90 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* A0 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* B0 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* C0 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* D0 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* E0 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* F0 */ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// Every byte 1..255 that is not a hex digit.
constexpr char nonHEX[sizeof nonHEX] =
    "\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026"
    "\027\030\031\032\033\034\035\036\037 !\042#$%&'()*+,-./:;<=>\077@GHIJKLMNOPQRSTUVWXYZ["
    "\134]^_`ghijklmnopqrstuvwxyz{|}~\177\200\201\202\203\204\205\206\207\210\211\212\213\214"
    "\215\216\217\220\221\222\223\224\225\226\227\230\231\232\233\234\235\236\237\240\241\242"
    "\243\244\245\246\247\250\251\252\253\254\255\256\257\260\261\262\263\264\265\266\267\270"
    "\271\272\273\274\275\276\277\300\301\302\303\304\305\306\307\310\311\312\313\314\315\316"
    "\317\320\321\322\323\324\325\326\327\330\331\332\333\334\335\336\337\340\341\342\343\344"
    "\345\346\347\350\351\352\353\354\355\356\357\360\361\362\363\364\365\366\367\370\371\372"
    "\373\374\375\376\377";

}  // extern "C"

namespace {

// Compares element by element. N is deduced from both arguments, so a length mismatch does not
// deduce and the build fails.
template <std::size_t N, class T>
constexpr bool same(const T (&a)[N], const std::array<T, N> &b)
{
    for (std::size_t i = 0; i < N; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Editing lowertab, HexVal or nonHEX by hand breaks the build unless the result still matches the
// table generated above.
static_assert(same(lowertab, kLower), "lowertab lowers A-Z only");
static_assert(same(HexVal, kHexVal), "HexVal holds the hex digit values");
static_assert(same(nonHEX, kNonHex), "nonHEX holds every non-hex byte");

}  // namespace

// zark - the parser of the parameter language: parse_cmd and its helpers.
//
// Every scan is bounded by the end of the parameters; tokens land lowered
// in the 512-byte token buffer (a longer token matches nothing), text
// values in the block's pool (a value that does not fit gives 82).
#include <search.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "common/zk_boundary.h"
#include "utility/zkupmod_internal.h"
#include "zk_cr_pw.h"
#include "zkupmod.h"

namespace {

// The token buffer: the last token read, lowered and zero-terminated.
char workbuf[ZK_PARAM_TOKEN];

// The items of the last parse as typed (views into its text): each slot's,
// and the one the parse stopped at.
std::array<std::string_view, ZK_PARAM_SLOTS> typed_items;
std::string_view stopped_at;

constexpr std::string_view kMask = "********";

// Copies [b, e) lowered into workbuf. False when it does not fit (511
// characters at most); workbuf then holds the first 511.
bool take_token(const char *b, const char *e)
{
    const std::size_t n = static_cast<std::size_t>(e - b);
    const std::size_t m = std::min<std::size_t>(n, ZK_PARAM_TOKEN - 1);
    for (std::size_t i = 0; i < m; ++i) workbuf[i] = static_cast<char>(lowertab[static_cast<unsigned char>(b[i])]);
    workbuf[m] = '\0';
    return n == m;
}

// The token buffer shows a text (masked) in place of a token.
void show_text(std::string_view text)
{
    const std::string masked = zark::util::mask_secrets(text);
    const std::size_t m = std::min<std::size_t>(masked.size(), ZK_PARAM_TOKEN - 1);
    std::memcpy(workbuf, masked.data(), m);
    workbuf[m] = '\0';
}

const char *find_char(const char *p, const char *end, char c)
{
    const void *hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return hit != nullptr ? static_cast<const char *>(hit) : end;
}

// The first ',' or '=' in [p, end), or end.
const char *find_keyword_end(const char *p, const char *end)
{
    while (p < end && *p != ',' && *p != '=') ++p;
    return p;
}

// The first '!' outside double quotes in [p, end), or end.
const char *find_comment(const char *p, const char *end)
{
    bool quoted = false;
    for (; p < end; ++p) {
        if (*p == '"') quoted = !quoted;
        else if (*p == '!' && !quoted) return p;
    }
    return end;
}

// The end of a text value starting at p: its first ',' (or end); a value
// in parentheses is searched from its first ')' (the second for kmexit).
// nullptr when a closing parenthesis is missing.
const char *text_value_end(const char *p, const char *end, int32_t slot)
{
    const char *scan = p;
    if (p < end && *p == '(') {
        scan = find_char(p, end, ')');
        if (scan == end) return nullptr;
        if (slot == ZK_SLOT_KMEXIT) {
            scan = find_char(scan + 1, end, ')');
            if (scan == end) return nullptr;
        }
    }
    return find_char(scan, end, ',');
}

bool is_exit_slot(int32_t slot) { return slot >= ZK_SLOT_EXD10 && slot <= ZK_SLOT_EXK20; }

class Parser {
public:
    Parser(const char *p, const char *end, ParamBlock *block, char mode)
        : p_(p), end_(end), block_(block), mode_(mode)
    {
        const ParamSlot &s0 = block->slot[0];
        fill_ = s0.length == ZK_PARAM_UNSET ? 0 : std::min<uint32_t>(s0.value, ZK_PARAM_POOL);
    }

    int run()
    {
        int rc = 0;
        while (p_ < end_) {
            const char *item = p_;
            const char *d = find_keyword_end(p_, end_);
            const bool fits = take_token(p_, d);
            p_ = d;
            const KeywordRow *row = fits ? zark::util::lookup(kwtable, workbuf) : nullptr;
            if (row == nullptr) {
                rc = ZK_RC_KEYWORD;
                stopped_at = span(item, d);
                break;
            }
            if (block_->slot[row->slot].value != ZK_PARAM_UNSET) {
                rc = ZK_RC_TWICE;
                stopped_at = span(item, item_end(d, row->slot));
                break;
            }
            rc = value(*row);
            if (rc != 0) {
                stopped_at = span(item, item_end(d, row->slot));
                break;
            }
            typed_items[static_cast<std::size_t>(row->slot)] = span(item, p_);
            if (p_ < end_) ++p_;
        }
        block_->slot[0] = ParamSlot{static_cast<uint16_t>(fill_), 0};
        return rc;
    }

private:
    static std::string_view span(const char *b, const char *e)
    {
        return std::string_view(b, static_cast<std::size_t>(e - b));
    }

    // The end of the item whose keyword ends at d: behind its value when an
    // equals sign follows (a value in parentheses: behind its closing one,
    // or the end of the text when it has none), else d.
    const char *item_end(const char *d, int32_t slot) const
    {
        if (d >= end_ || *d != '=') return d;
        const char *e = text_value_end(d + 1, end_, slot);
        return e != nullptr ? e : end_;
    }

    void store(int32_t slot, int32_t value)
    {
        block_->slot[slot] = ParamSlot{static_cast<uint16_t>(value), ZK_PARAM_UNSET};
    }

    bool equals()
    {
        if (p_ < end_ && *p_ == '=') {
            ++p_;
            return true;
        }
        return false;
    }

    // The value word up to the next comma, lowered into workbuf.
    bool value_token()
    {
        const char *d = find_char(p_, end_, ',');
        const bool fits = take_token(p_, d);
        p_ = d;
        return fits;
    }

    // The row a value word names in table, or nullptr.
    const KeywordRow *value_row(const KeywordRow *table)
    {
        return value_token() ? zark::util::lookup(table, workbuf) : nullptr;
    }

    int value(const KeywordRow &row)
    {
        const int32_t slot = row.slot;
        if (row.value != ZK_PARAM_UNSET) {  // a flag: the delimiter behind it is stepped over
            store(slot, row.value);
            return 0;
        }
        if (is_exit_slot(slot)) {
            if (!equals()) return ZK_RC_VALUE;
            const KeywordRow *named = value_row(kwtable);
            if (named == nullptr) return ZK_RC_VALUE;
            if (named->slot != slot) return ZK_RC_TWICE;
            store(slot, 1);
            return 0;
        }
        if (row.table != nullptr) {
            if (mode_ == 'P' && slot == ZK_SLOT_SHOW) return ZK_RC_NOT_HERE;
            if (!equals()) return ZK_RC_VALUE;
            const KeywordRow *word = value_row(row.table);
            if (word == nullptr) return ZK_RC_VALUE;
            store(slot, word->value);
            return 0;
        }
        if (slot == ZK_SLOT_MODE) {
            // Only the method words of the mode slot are mode values.
            if (!equals()) return ZK_RC_VALUE;
            const KeywordRow *named = value_row(kwtable);
            if (named == nullptr || named->slot != ZK_SLOT_MODE || named->value == ZK_PARAM_UNSET)
                return ZK_RC_VALUE;
            store(slot, named->value);
            return 0;
        }
        if (mode_ == 'P' && slot == ZK_SLOT_PARFILE) return ZK_RC_NOT_HERE;
        if (!equals()) return ZK_RC_VALUE;
        return text(slot);
    }

    int text(int32_t slot)
    {
        const char *stop = text_value_end(p_, end_, slot);
        if (stop == nullptr) return ZK_RC_VALUE;
        const auto n = static_cast<uint32_t>(stop - p_);
        if (n + 1 > ZK_PARAM_POOL - fill_) return ZK_RC_VALUE;
        std::memcpy(block_->pool + fill_, p_, n);
        block_->pool[fill_ + n] = '\0';
        block_->slot[slot] = ParamSlot{static_cast<uint16_t>(fill_), static_cast<uint16_t>(n)};
        fill_ += n + 1;
        p_ = stop;
        return 0;
    }

    const char *p_;
    const char *end_;
    ParamBlock *block_;
    char mode_;
    uint32_t fill_;
};

}  // namespace

namespace zark::util {

const KeywordRow *lookup(const KeywordRow *table, const char *token)
{
    if (table == nullptr || token == nullptr) return nullptr;
    std::size_t rows = static_cast<std::size_t>(table[0].minimum);
    const char *key = token;
    return static_cast<const KeywordRow *>(
        lfind(&key, table + 1, &rows, sizeof(KeywordRow), node_compare));
}

bool names_none(std::string_view text)
{
    if (text.size() < 4) return false;
    char low[4];
    lowerCase(low, text.data(), 4);
    return std::string_view(low, 4) == "none";
}

std::string mask_secrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const char *p = text.data();
    const char *end = p + text.size();
    if (p < end && *p == '\'') out += *p++;
    while (p < end) {
        const char *d = find_keyword_end(p, end);
        out.append(p, d);
        std::array<char, ZK_PARAM_TOKEN> token{};
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(d - p), token.size() - 1);
        lowerCase(token.data(), p, static_cast<int32_t>(n));
        const KeywordRow *row = lookup(kwtable, token.data());
        p = d;
        if (p < end && *p == '=' && row != nullptr && row->value == ZK_PARAM_UNSET &&
            row->table == nullptr && !is_exit_slot(row->slot) && row->slot != ZK_SLOT_MODE) {
            out += *p++;
            const char *stop = text_value_end(p, end, row->slot);
            if (stop == nullptr) stop = end;
            if (row->slot == ZK_SLOT_PASSWORD) out += kMask;
            else out.append(p, stop);
            p = stop;
        }
        if (p < end) out += *p++;
    }
    return out;
}

std::string_view typed_item(int32_t slot)
{
    if (slot < 0 || slot >= ZK_PARAM_SLOTS) return {};
    return typed_items[static_cast<std::size_t>(slot)];
}

std::string_view failed_item() { return stopped_at; }

std::string shown_item(std::string_view item)
{
    std::string out = mask_secrets(item);
    const std::size_t eq = out.find('=');
    if (eq == std::string::npos || out.size() < eq + 3 || out[eq + 1] != '(' || out.back() != ')') return out;
    std::array<char, ZK_PARAM_TOKEN> keyword{};
    lowerCase(keyword.data(), out.data(), static_cast<int32_t>(std::min(eq, keyword.size() - 1)));
    const KeywordRow *row = lookup(kwtable, keyword.data());
    if (row != nullptr && row->slot == ZK_SLOT_KMEXIT) return out;
    out.pop_back();
    out.erase(eq + 1, 1);
    return out;
}

std::string_view name_text(const ZkName &name)
{
    return std::string_view(name.text, std::min<std::size_t>(name.len, ZK_NAME_MAX));
}

std::string name_or_standard(const ZkName &name, const char *standard)
{
    if (name.text[0] == '\0' || name.text[0] == ' ') return standard;
    return std::string(name_text(name));
}

std::string_view exit_name_text(std::span<const uint8_t, ZK_EXIT_NAME_RECORD> area)
{
    // The length byte decides (a 32-character name has the length 0x20);
    // at most the 32 text bytes of the area are read.
    const std::size_t len = std::min<std::size_t>(area[0], ZK_EXIT_NAME_RECORD - 1);
    if (len == 0 || area[1] == ' ' || area[1] == '\0') return {};
    return std::string_view(reinterpret_cast<const char *>(area.data() + 1), len);
}

}  // namespace zark::util

extern "C" {

int node_compare(const void *key, const void *row)
{
    const char *token = *static_cast<const char *const *>(key);
    const auto *r = static_cast<const KeywordRow *>(row);
    if (token == nullptr || r->name == nullptr) return 1;
    const std::size_t t = std::strlen(token);
    const std::size_t n = std::strlen(r->name);
    if (t == 0 || t > n) return 1;
    if (std::memcmp(token, r->name, t) != 0) return 1;
    if (static_cast<int64_t>(t) < r->minimum) return 1;
    return 0;
}

const char *find_end(const char *line, int32_t count)
{
    if (line == nullptr || count <= 0) return line;
    bool quoted = false;
    const char *blank = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ' ' && !quoted && blank == nullptr) blank = line + i;
    }
    if (quoted) return nullptr;
    return blank != nullptr ? blank : line + count;
}

static int parse_cmd_body(const char *text, const int32_t *length, ParamBlock *block, char **errtok,
                          char mode)
{
    if (errtok != nullptr) *errtok = workbuf;
    workbuf[0] = '\0';
    typed_items.fill({});
    stopped_at = {};
    if (length == nullptr || *length <= 0) return 0;
    if (text == nullptr || block == nullptr) return ZK_RC_VALUE;
    const char *p = text;
    const char *end = text + *length;
    if (mode == 'P') {
        const char *e = find_end(text, *length);
        if (e == nullptr) {
            // Unbalanced double quotes: the line is refused, and shown.
            stopped_at = std::string_view(text, static_cast<std::size_t>(*length));
            show_text(stopped_at);
            return ZK_RC_VALUE;
        }
        end = find_comment(text, e);
    }
    if (p < end && *p == '\'') {
        if (end - p < 2 || end[-1] != '\'') {
            stopped_at = std::string_view(p, static_cast<std::size_t>(end - p));
            show_text(stopped_at);
            return ZK_RC_KEYWORD;
        }
        ++p;
        --end;
    }
    return Parser(p, end, block, mode).run();
}

extern "C" int parse_cmd(const char *text, const int32_t *length, ParamBlock *block, char **errtok,
                         char mode)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return parse_cmd_body(text, length, block, errtok, mode); });
}

int parprio(int32_t slot, const ParamBlock *cmd, const ParamBlock *file)
{
    if (zk_param_given(cmd, slot)) return 2;
    if (zk_param_given(file, slot)) return 1;
    return 0;
}

void lowerCase(char *dst, const char *src, int32_t n)
{
    if (dst == nullptr || src == nullptr) return;
    for (int32_t i = 0; i < n && src[i] != '\0'; ++i)
        dst[i] = static_cast<char>(lowertab[static_cast<unsigned char>(src[i])]);
}

int testlog(const char *text, const int32_t * /*length*/)
{
    static constexpr const char *kForms[] = {
        "SHOW(NONE)", "SHO(NONE)", "SH(NONE)", "SHOW=NONE", "SHO=NONE", "SH=NONE",
        "INFO(NO)",   "INF(NO)",   "IN(NO)",   "INFO=NO",   "INF=NO",   "IN=NO"};
    if (text == nullptr) return 1;
    for (const char *form : kForms)
        if (std::strncmp(text, form, std::strlen(form)) == 0) return 0;
    return 1;
}

void zk_param_clear(ParamBlock *block)
{
    if (block != nullptr) std::memset(block, 0xFF, sizeof *block);
}

void zk_param_wipe(ParamBlock *block)
{
    if (block != nullptr) zk_wipe(block->pool, sizeof block->pool);
}

int zk_param_given(const ParamBlock *block, int32_t slot)
{
    if (block == nullptr || slot < 1 || slot >= ZK_PARAM_SLOTS) return 0;
    return block->slot[slot].value != ZK_PARAM_UNSET ? 1 : 0;
}

const char *zk_param_text(const ParamBlock *block, int32_t slot, int32_t *length)
{
    if (!zk_param_given(block, slot)) return nullptr;
    const ParamSlot s = block->slot[slot];
    if (s.length == ZK_PARAM_UNSET) return nullptr;
    if (static_cast<uint32_t>(s.value) + s.length >= ZK_PARAM_POOL) return nullptr;
    if (block->pool[s.value + s.length] != '\0') return nullptr;
    if (length != nullptr) *length = s.length;
    return block->pool + s.value;
}

}  // extern "C"

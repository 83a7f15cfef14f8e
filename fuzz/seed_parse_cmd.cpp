// Seed corpus of fuzz_parse_cmd: a parameter string naming every keyword
// of kwtable with a value of its kind, parameter-file lines with comments
// and quotes, and the examples of the parameter language.
#include <string>
#include <vector>

#include "seed_files.h"
#include "zkupmod.h"

namespace {

// Keywords whose value field is not 0xFFFF get no value. Slots from EXD10 to EXK20 take their own
// name as value, and rows with a table take its second entry. Other slots get the fixed text
// chosen below, with "=0x100" as the fallback.
std::string value_for(const KeywordRow &row)
{
    if (row.value != 0xFFFF) return "";
    if (row.slot >= ZK_SLOT_EXD10 && row.slot <= ZK_SLOT_EXK20) return std::string("=") + row.name;
    if (row.table != nullptr) return std::string("=") + row.table[1].name;
    switch (row.slot) {
    case ZK_SLOT_MODE: return "=adc";
    case ZK_SLOT_KMEXIT: return "=(f(l)p,q)";
    case ZK_SLOT_PASSWORD: return "=X'0a0b'";
    case ZK_SLOT_INDELIM: case ZK_SLOT_OUTDELIM: case ZK_SLOT_RECDELIM: return "=0d0a";
    case ZK_SLOT_ASCII_EBCDIC: case ZK_SLOT_EBCDIC_ASCII: return "=4a:C1";
    case ZK_SLOT_ZARKIN: case ZK_SLOT_ZARKOUT: return "=(a,[*.txt=*.gz],b)";
    default: return "=0x100";
    }
}

// Mode 'P' (parameter-file text) becomes first byte 1, and any other mode becomes 0; the text
// follows unchanged.
std::vector<uint8_t> seed(char mode, const std::string &text)
{
    std::vector<uint8_t> out{static_cast<uint8_t>(mode == 'P' ? 1 : 0)};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv, "<dir>");
    if (dir == nullptr) return 2;
    std::vector<std::pair<char, std::string>> texts = {
        {'C', "compress,show=all,zarkin=(a,b),zarkfile=out"},
        {'C', "'compress,mode=aes,password=X'414243''"},
        {'C', "show=all,show=none"},
        {'C', "exk10=exd10"},
        {'C', "option=nosuppress,maxbuffer=2561,maxrecords=4095"},
        {'P', "compress ! a comment\nzarkin=\"a b\",log=x\n password=\"p!w\"\n\"unbalanced"},
        {'P', "show=all\nparfile=x"},
    };
    std::string lines;
    // kwtable is read from index 1 to ZK_KEYWORDS inclusive, so entry 0 is never used.
    for (int i = 1; i <= ZK_KEYWORDS; ++i) {
        const std::string item = std::string(kwtable[i].name) + value_for(kwtable[i]);
        texts.emplace_back('C', item);
        // Each item is also its own command-line seed; all except show and parfile are gathered,
        // one per line, into a single parameter-file seed.
        if (kwtable[i].slot != ZK_SLOT_SHOW && kwtable[i].slot != ZK_SLOT_PARFILE) lines += item + "\n";
    }
    texts.emplace_back('P', lines);
    int written = 0;
    for (size_t i = 0; i < texts.size(); ++i)
        if (seeds::write(dir, static_cast<int>(i), seed(texts[i].first, texts[i].second))) ++written;
    // Files are named by list position, so a failed write leaves a gap, and the run fails only
    // when nothing was written.
    return written > 0 ? 0 : 1;
}

// No memory in a run of the program, end to end. A wrapper preloaded into
// the run (tests/utility/shlib_zkmem.c) counts the allocations a small
// compression or decompression makes from main on, and then fails them in
// turn, one per run (and, for some, every allocation after it as well).
// Every such run ends with exit status 255 and a line that says the memory
// ran out (the final message, in the log when the run writes one), and
// leaves its files as a failed run does: an existing ZARKFILE or output
// untouched, no temporary file, no partial file under a name, nothing in
// TMPDIR; only an output whose part of the run was complete before the
// memory ran out is there, whole, and a member's output that nothing
// confirmed is kept beside its name and named. The only allocations whose
// failure a run absorbs are those of kAbsorbed, named by the function that
// asks for them (the trace of the failed allocation shows it): such a run
// is the run without the fault, its status, every message and every
// output. A run that does otherwise is shown with the stack of its failed
// allocation.
//
// Where the program answers malloc itself (clang links AddressSanitizer's
// runtime into the executable), a preloaded library comes after it and
// sees no allocation: the tests that count allocations say so and skip.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

// Every allocation up to a case's bound is failed (the first ones, the
// parameters, defaults and messages, are alike in every run), beyond it
// a seeded sample of this many, every other one with all allocations
// after it failing too (ZARK_MEMORY_ALL set: every allocation).
constexpr long kSampleBeyond = 12;

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The allocations whose failure a run does without, by the function that
// asks for them, and why the run is then the one without the fault.
struct Absorbed {
    const char *caller; // in the name of the function that allocates
    const char *why;
};
constexpr Absorbed kAbsorbed[] = {
    {"_IO_file_doallocate",
     "the C library's buffer of a stream, made at its first read or write (the stored defaults, the "
     "message file, the translation table, a file whose own buffer was not had): without it the stream "
     "reads and writes unbuffered, the same bytes"},
    {"give_buffer(",
     "the file access's 64 KiB buffer of a file's stream: without it the stream takes the C library's own"},
};

// The functions of an ELF file: its symbol table (a program built without
// one: the dynamic one), and the names it defines for the dynamic linker.
class Functions {
public:
    explicit Functions(const std::string &file) : image_(fiotest::read_file(file))
    {
        if (image_.size() < sizeof(Elf64_Ehdr) || std::memcmp(image_.data(), ELFMAG, SELFMAG) != 0) return;
        Elf64_Ehdr eh{};
        std::memcpy(&eh, image_.data(), sizeof eh);
        std::vector<Elf64_Shdr> sections;
        for (std::size_t k = 0; k < eh.e_shnum; ++k) {
            const std::size_t at = eh.e_shoff + k * sizeof(Elf64_Shdr);
            if (at + sizeof(Elf64_Shdr) > image_.size()) return;
            Elf64_Shdr sh{};
            std::memcpy(&sh, image_.data() + at, sizeof sh);
            sections.push_back(sh);
        }
        for (const Elf64_Shdr &sh : sections) {
            if ((sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM) || sh.sh_link >= sections.size()) continue;
            const Elf64_Shdr &names = sections[sh.sh_link];
            if (sh.sh_offset + sh.sh_size > image_.size() || names.sh_offset + names.sh_size > image_.size())
                continue;
            for (std::size_t at = sh.sh_offset; at + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym sym{};
                std::memcpy(&sym, image_.data() + at, sizeof sym);
                if (sym.st_shndx == SHN_UNDEF || sym.st_name >= names.sh_size) continue;
                const char *name = reinterpret_cast<const char *>(image_.data() + names.sh_offset + sym.st_name);
                const std::string text(name, strnlen(name, names.sh_size - sym.st_name));
                if (sh.sh_type == SHT_DYNSYM) exported_.push_back(text);
                if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_size > 0)
                    (sh.sh_type == SHT_SYMTAB ? table_ : dynamic_).push_back({sym.st_value, sym.st_size, text});
            }
        }
        if (table_.empty()) table_ = std::move(dynamic_);
    }

    // The function at an address of the file (a trace's offset from where
    // it was loaded), demangled; empty when none.
    std::string at(uint64_t address) const
    {
        for (const Function &f : table_) {
            if (address < f.start || address - f.start >= f.size) continue;
            int status = 0;
            const std::unique_ptr<char, decltype(&std::free)> plain(
                abi::__cxa_demangle(f.name.c_str(), nullptr, nullptr, &status), &std::free);
            return status == 0 && plain ? std::string(plain.get()) : f.name;
        }
        return "";
    }

    // Whether the file defines name for the dynamic linker (a library
    // preloaded then comes after it).
    bool exports(const std::string &name) const
    {
        return std::find(exported_.begin(), exported_.end(), name) != exported_.end();
    }

private:
    struct Function {
        uint64_t start;
        uint64_t size;
        std::string name;
    };
    Bytes image_;
    std::vector<Function> table_;
    std::vector<Function> dynamic_;
    std::vector<std::string> exported_;
};

std::string program() { return ztest::build_install() + "/bin/zark"; }

const Functions &program_functions()
{
    static const Functions functions(program());
    return functions;
}

// The function that made the allocation whose trace is given (the frame
// that follows the wrapper's): its name, as the C library's trace gives
// it for a library, from the program's symbols for the program.
std::string caller_of(const std::string &trace)
{
    std::istringstream lines(trace);
    bool wrapper = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('(');
        const std::size_t close = line.find(')', open);
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string file = line.substr(0, open);
        // The frames before the wrapper's are those of the trace itself.
        if (file.ends_with("zkmem.so")) wrapper = true;
        if (!wrapper || file.ends_with("zkmem.so")) continue;
        const std::string inside = line.substr(open + 1, close - open - 1);
        const std::size_t plus = inside.rfind('+');
        const std::string symbol = inside.substr(0, plus);
        if (!symbol.empty() || file != program() || plus == std::string::npos) return symbol;
        // A return address: the call is the byte before it.
        return program_functions().at(std::strtoull(inside.c_str() + plus + 1, nullptr, 16) - 1);
    }
    return "";
}

bool absorbable(const std::string &caller)
{
    return !caller.empty() && std::any_of(std::begin(kAbsorbed), std::end(kAbsorbed), [&](const Absorbed &a) {
        return caller.find(a.caller) != std::string::npos;
    });
}

// What a run says, without what differs from run to run: its date and
// time, its elapsed seconds, and the sizes of an adc ZARKFILE (whose
// envelopes differ in length).
std::string said_alike(const std::string &text)
{
    static const char *const kVarying[] = {"Run of", "Elapsed time:", "  ZARKFILE bytes", "  ZARKFILE records",
                                           "  Space saved"};
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        const bool varies = std::any_of(std::begin(kVarying), std::end(kVarying),
                                        [&](const char *label) { return line.starts_with(label); });
        if (const std::size_t digit = line.find_first_of("0123456789"); varies && digit != std::string::npos)
            line.replace(digit, std::string::npos, "#");
        out += line + "\n";
    }
    return out;
}

// The files under a directory (relative names, with their bytes).
using Tree = std::map<std::string, Bytes>;

Tree tree_of(const std::string &dir)
{
    Tree t;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(e.path(), dir).string();
        t[name + (e.is_directory() ? "/" : "")] = e.is_regular_file() ? fiotest::read_file(e.path()) : Bytes{};
    }
    return t;
}

std::string names_of(const Tree &t)
{
    std::string s;
    for (const auto &[name, bytes] : t) s += name + " ";
    return s;
}

struct Outcome {
    int status = -1;   // the exit status, -1 when the run did not exit
    std::string err;   // standard error
    std::string out;   // standard output
    std::string trace; // the stack of the failed allocation
};

// A small run, its files and what it must leave.
struct Case {
    const char *name;
    std::vector<std::string> args;               // with the work directory as "@"
    std::function<void(const Program &)> setup;  // the files before the run
    std::string log;                             // the log the run writes ("" none)
    std::vector<std::string> outputs;            // files a run that succeeds writes
    long every_up_to = 8;                        // allocations all failed in turn
    std::vector<std::string> restores{"in.txt"}; // the inputs a ZARKFILE written restores, in order
    long every_from = 1;                         // the first allocation failed in turn
    std::vector<std::string> restore_with{};     // more parameters of that restore
    int status = 0;                              // what the run ends with without a fault
    long every_last = 0;                         // the last allocations, all failed in turn
};

std::vector<std::string> with_dir(const std::vector<std::string> &args, const std::string &dir)
{
    std::vector<std::string> out;
    for (std::string a : args) {
        for (std::size_t at = a.find('@'); at != std::string::npos; at = a.find('@', at + dir.size()))
            a.replace(at, 1, dir);
        out.push_back(a);
    }
    return out;
}

const Bytes kText = e2e::text_lines(40, 43);

class Memory : public testing::Test {
protected:
    // Runs zark for the case in w/ with the wrapper and settings given.
    Outcome run(const Case &c, std::vector<std::string> env)
    {
        env = e2e::preloaded("zkmem.so", std::move(env));
        env.push_back("TMPDIR=" + p_.path("w/tmp"));
        env.push_back("ZK_MEM_TRACE=" + p_.path("trace"));
        std::filesystem::remove(p_.path("trace"));
        e2e::Child child(e2e::ChildSpec{with_dir(c.args, p_.path("w")), p_.path("w"), -1, p_.path("zark.out"),
                                        p_.path("zark.err"), std::move(env), {}, false});
        Outcome o;
        if (!child.started()) return o;
        const int status = child.wait();
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        o.err = text_of(p_.read("zark.err"));
        o.out = text_of(p_.read("zark.out"));
        if (p_.exists("trace")) o.trace = text_of(p_.read("trace"));
        return o;
    }

    // Whether the wrapper sees the program's allocations (else a test
    // skips, saying kCannotCount).
    static bool counts_allocations() { return !program_functions().exports("malloc"); }
    static constexpr const char *kCannotCount =
        "zark defines malloc itself (its sanitizer runtime is linked into it, as clang links AddressSanitizer's): "
        "the preloaded allocation wrapper comes after it and sees no allocation to count or fail";

    // The work directory laid anew for the case.
    void lay(const Case &c)
    {
        std::filesystem::remove_all(p_.path("w"));
        p_.mkdir("w");
        p_.mkdir("w/tmp");
        c.setup(p_);
    }

    // Fails every allocation of the case up to its bound (from its first,
    // where the ones before it are those every run makes), then one in each
    // of kSampleBeyond equal stretches of the rest (seeded), and checks
    // what each run leaves.
    void fail_each(const Case &c)
    {
        SCOPED_TRACE(c.name);
        if (!counts_allocations()) GTEST_SKIP() << kCannotCount;
        lay(c);
        const Tree before = tree_of(p_.path("w"));
        const Outcome counted = run(c, {"ZK_MEM_COUNT=" + p_.path("count")});
        ASSERT_EQ(counted.status, c.status) << counted.err;
        const long count = std::strtol(text_of(p_.read("count")).c_str(), nullptr, 10);
        ASSERT_GT(count, 10);
        Tree reference = tree_of(p_.path("w"));
        std::string reference_log;
        if (!c.log.empty()) {
            reference_log = text_of(reference[c.log]);
            reference.erase(c.log);
        }

        const bool all = std::getenv("ZARK_MEMORY_ALL") != nullptr;
        const long every = all ? count : std::min(count, c.every_up_to);
        // The allocation that fails, and whether every one after it fails
        // too (the memory stays short while the run ends).
        std::vector<std::pair<long, bool>> which;
        for (long n = all ? 1 : c.every_from; n <= every; ++n) which.emplace_back(n, false);
        // The end of the run (its statistics, its final message), all of it.
        for (long n = std::max(every + 1, count - c.every_last + 1); !all && n <= count; ++n)
            which.emplace_back(n, false);
        std::mt19937 rng(0x2a43u);
        const long rest = count - every;
        for (long k = 0; k < kSampleBeyond && rest > 0; ++k) {
            const long from = every + 1 + rest * k / kSampleBeyond;
            const long to = every + rest * (k + 1) / kSampleBeyond;
            if (to >= from)
                which.emplace_back(from + static_cast<long>(rng() % static_cast<unsigned long>(to - from + 1)), k % 2 == 1);
        }

        for (const auto &[n, after_too] : which) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count) +
                         (after_too ? " and every one after it" : ""));
            lay(c);
            std::vector<std::string> env{"ZK_MEM_FAIL=" + std::to_string(n)};
            if (after_too) env.emplace_back("ZK_MEM_AFTER=1");
            const Outcome o = run(c, env);
            Tree after = tree_of(p_.path("w"));
            std::string log;
            if (!c.log.empty() && after.count(c.log) != 0) {
                log = text_of(after[c.log]);
                after.erase(c.log);
            }
            if (o.status == counted.status) {
                // Absorbed: only where kAbsorbed allows it, and the run is
                // the one without the fault.
                const std::string caller = caller_of(o.trace);
                EXPECT_TRUE(absorbable(caller)) << "absorbed in " << caller << "\n" << o.trace;
                EXPECT_EQ(said_alike(o.err), said_alike(counted.err)) << o.trace;
                EXPECT_EQ(o.out, counted.out) << o.trace;
                EXPECT_EQ(said_alike(log), said_alike(reference_log)) << o.trace;
                EXPECT_EQ(names_of(after), names_of(reference)) << o.trace;
                for (const std::string &out : c.outputs)
                    EXPECT_TRUE(complete(out, after, reference, c)) << out << o.trace;
                continue;
            }
            EXPECT_EQ(o.status, 255) << o.err << o.trace;
            // The words of no memory, wherever it was met: also where a
            // layer below answered -1 for it (the handle of zrkopn, an
            // open, a block buffer, a method), never those of any -1.
            const std::string said = o.err + log;
            EXPECT_TRUE(said.find(">>> Out of memory (-1)") != std::string::npos ||
                        said.find("zark: out of memory") != std::string::npos)
                << said << o.trace;
            EXPECT_EQ(said.find(">>> Not possible (-1)"), std::string::npos) << said << o.trace;
            // Every file as it was, or an output its part of the run
            // completed before the memory ran out; nothing else (no
            // temporary file, in the directories or in TMPDIR).
            Tree was = before;
            if (!c.log.empty()) was.erase(c.log);
            for (const auto &[name, bytes] : was)
                EXPECT_TRUE(after.count(name) != 0 &&
                            (after.at(name) == bytes || complete(name, after, reference, c)))
                    << name << " changed" << o.trace;
            for (const auto &[name, bytes] : after)
                EXPECT_TRUE(was.count(name) != 0 || complete(name, after, reference, c) ||
                            kept_aside(name, bytes, reference, said))
                    << name << " left behind" << o.trace;
        }
    }

    // Whether name is a member's output that nothing confirmed, which a
    // failed run keeps whole beside its name as "<name>.zark-<8 letters>"
    // and names.
    static bool kept_aside(const std::string &name, const Bytes &bytes, const Tree &reference, const std::string &said)
    {
        const std::size_t at = name.rfind(".zark-");
        if (at == std::string::npos || name.size() != at + 14) return false;
        const auto output = reference.find(name.substr(0, at));
        const std::string base = name.substr(name.rfind('/') + 1);
        return output != reference.end() && output->second == bytes && said.find("kept as ") != std::string::npos &&
               said.find(base) != std::string::npos;
    }

    // Whether name is an output as a run without a fault writes it: a
    // restored file byte for byte; a ZARKFILE (whose adc envelopes differ
    // from run to run) that restores the inputs, one after the other.
    bool complete(const std::string &name, const Tree &after, const Tree &reference, const Case &c)
    {
        const auto found = after.find(name);
        if (found == after.end() || reference.count(name) == 0) return false;
        if (!name.ends_with(".zrk")) return found->second == reference.at(name);
        std::vector<std::string> args{"decompress", "zarkfile=" + p_.path("w/" + name),
                                      "zarkout=" + p_.path("restored"), "show=none"};
        args.insert(args.end(), c.restore_with.begin(), c.restore_with.end());
        const e2e::Result r = p_.run(args);
        Bytes whole;
        for (const std::string &in : c.restores) {
            if (reference.count(in) == 0) return false;
            whole.insert(whole.end(), reference.at(in).begin(), reference.at(in).end());
        }
        return r.status == 0 && p_.read("restored") == whole;
    }

    // in.txt (kText) compressed without a fault with the mode given: the
    // ZARKFILE's bytes (empty when the run failed).
    Bytes good_zarkfile(const std::string &mode)
    {
        p_.write("in.txt", kText);
        const int status =
            p_.run({"compress", "zarkin=" + p_.path("in.txt"), "zarkfile=" + p_.path("good.zrk"), mode, "show=none"})
                .status;
        return status == 0 ? p_.read("good.zrk") : Bytes{};
    }

    Program p_;
};

// A ZARKFILE of two members (two inputs with user headers).
Bytes two_members(const Program &p)
{
    p.write("a.txt", e2e::text_lines(30, 1));
    p.write("b.txt", e2e::text_lines(25, 2));
    const e2e::Result r = p.run({"compress", "zarkin=" + p.path("a.txt") + "," + p.path("b.txt"),
                                 "zarkfile=" + p.path("two.zrk"), "show=none", "ndc"});
    EXPECT_EQ(r.status, 0) << r.err;
    return p.read("two.zrk");
}

TEST_F(Memory, ACompressionWithoutMemoryLeavesTheZarkfileAsItWas)
{
    fail_each(Case{"compress",
                   {"compress", "zarkin=@/in.txt", "zarkfile=@/z.zrk"},
                   [](const Program &p) {
                       p.write("w/in.txt", kText);
                       p.write("w/z.zrk", fiotest::bytes("the ZARKFILE of an earlier run\n"));
                   },
                   "",
                   {"z.zrk"},
                   20});
}

// The allocations before the lists are expanded (parameters, defaults,
// messages) are those of every run, failed in turn in the first case.
constexpr long kBeforeTheLists = 21;
// The allocations at the end of a small run with show=all: its statistics
// and final message.
constexpr long kTheEnd = 24;

// Every allocation of a compression that shows its statistics, writes a
// log, translates with the stored tables and dates its member header (ndc
// writes sections), from the lists on: none is done without but those of
// kAbsorbed. Before,
// the C library dated the header in UTC without memory for the time zone,
// the statistics lost the input's line when its text found none (and the
// member header's status took the place of the display's), and the stored
// tables' lookup kept its handle, each run ending with 0 (or, with the
// leak seen, a signal).
TEST_F(Memory, ACompressionDoesWithoutNothingThatChangesWhatItWritesOrSays)
{
    fail_each(Case{"compress, dated, translated, with the log",
                   {"compress", "zarkin=@/in.txt", "zarkfile=@/z.zrk", "ndc", "translate=a/e", "log=@/run.log"},
                   [](const Program &p) {
                       p.write("w/in.txt", kText);
                       p.write("w/z.zrk", fiotest::bytes("the ZARKFILE of an earlier run\n"));
                   },
                   "run.log",
                   {"z.zrk"},
                   1000,
                   {"in.txt"},
                   kBeforeTheLists,
                   {"translate=e/a"}});
}

TEST_F(Memory, ADecompressionWithoutMemoryLeavesTheOutputAsItWas)
{
    const Bytes zarkfile = good_zarkfile("mode=cx8");
    ASSERT_FALSE(zarkfile.empty());
    fail_each(Case{"decompress",
                   {"decompress", "zarkfile=@/z.zrk", "zarkout=@/out.txt"},
                   [&](const Program &p) {
                       p.write("w/z.zrk", zarkfile);
                       p.write("w/out.txt", fiotest::bytes("the output of an earlier run\n"));
                   },
                   "",
                   {"out.txt"}});
}

// A run that ends with a warning (105: a last line without its line end;
// 1: records cut to the output's record size) and finds no memory ends
// with 255, never with the warning: a display line left out (such as a
// line of the statistics at its end), or anything else the run went on
// without, is no memory all the same.
TEST_F(Memory, ARunThatWouldWarnEndsWith255WithoutMemory)
{
    const std::string unended = "line one\nline two\nlast";
    fail_each(Case{"compress, the last line without its end",
                   {"compress", "zarkin=@/in.txt", "zarkfile=@/z.zrk", "show=all"},
                   [&](const Program &p) {
                       p.write("w/in.txt", fiotest::bytes(unended));
                       // What its ZARKFILE restores: the last line ended.
                       p.write("w/restored.txt", fiotest::bytes(unended + "\n"));
                   },
                   "",
                   {"z.zrk"},
                   8,
                   {"restored.txt"},
                   1,
                   {},
                   105,
                   kTheEnd});
    const Bytes zarkfile = good_zarkfile("mode=adc");
    ASSERT_FALSE(zarkfile.empty());
    fail_each(Case{"decompress, records cut",
                   {"decompress", "zarkfile=@/z.zrk", "zarkout=@/out.txt", "outrecformat=fix", "outrecsize=4", "cut",
                    "show=all"},
                   [&](const Program &p) { p.write("w/z.zrk", zarkfile); },
                   "",
                   {"out.txt"},
                   8,
                   {"in.txt"},
                   1,
                   {},
                   1,
                   kTheEnd});
}

// Members restored under their stored names into outpath, one of them over
// an existing file, with the log: a member whose output waits for what
// follows it is never written under its name.
TEST_F(Memory, MembersWithoutMemoryTakeNoNameAndTheLogSaysWhy)
{
    const Bytes zarkfile = two_members(p_);
    fail_each(Case{"members",
                   {"decompress", "zarkfile=@/z.zrk", "zarkout=[]", "outpath=@/o", "show=all", "log=@/run.log"},
                   [&](const Program &p) {
                       p.write("w/z.zrk", zarkfile);
                       p.mkdir("w/o");
                       p.write("w/o/a.txt", fiotest::bytes("a file of an earlier run\n"));
                   },
                   "run.log",
                   {"o/a.txt", "o/b.txt"}});
}

// A run with a log holds its lines from the log's open to the end and
// writes them into the log as it goes, or at its end (outputs named by
// the members): no allocation that fails leaves it without a word (the
// lines held go into the log without taking memory, so the log says it).
// Every allocation of the run whose log is written at its end (its title
// dated with the time zone the C library loads), a sample of the other's.
TEST_F(Memory, NoAllocationLeavesARunWithALogSilent)
{
    const Bytes zarkfile = good_zarkfile("mode=adc");
    ASSERT_FALSE(zarkfile.empty());
    const auto setup = [&](const Program &p) {
        p.write("w/z.zrk", zarkfile);
        p.mkdir("w/o");
        p.write("w/run.log", fiotest::bytes("the log of an earlier run\n"));
    };
    fail_each(Case{"the log at the end",
                   {"decompress", "zarkfile=@/z.zrk", "zarkout=[]", "outpath=@/o", "show=all", "log=@/run.log"},
                   setup,
                   "run.log",
                   {"o/in.txt"},
                   1000});
    fail_each(Case{"the log as the run goes",
                   {"decompress", "zarkfile=@/z.zrk", "zarkout=@/o/out.txt", "show=all", "log=@/run.log"},
                   setup,
                   "run.log",
                   {"o/out.txt"}});
}

// The names of a wildcard, and the files below a directory, are expanded
// by the run itself (the C library's expansion, without memory, aborted
// the process or told of no file): no memory there is 255 as anywhere,
// also where the run expands its lists to know its files before it writes
// (a run that then went on would not know them all).

TEST_F(Memory, AWildcardCompressionWithoutMemoryLeavesTheZarkfileAsItWas)
{
    fail_each(Case{"wildcard",
                   {"compress", "zarkin=@/logs/*.log", "zarkfile=@/z.zrk"},
                   [](const Program &p) {
                       p.mkdir("w/logs");
                       p.mkdir("w/logs/old.log");
                       p.write("w/logs/a.log", e2e::text_lines(20, 4));
                       p.write("w/logs/c.txt", e2e::text_lines(5, 6));
                       p.write("w/logs/old.log/d.log", e2e::text_lines(10, 7));
                       p.write("w/z.zrk", fiotest::bytes("the ZARKFILE of an earlier run\n"));
                   },
                   "",
                   {"z.zrk"},
                   70,
                   {"logs/a.log", "logs/old.log/d.log"},
                   kBeforeTheLists});
}

TEST_F(Memory, ADirectoryCompressionWithoutMemoryLeavesTheZarkfileAsItWas)
{
    fail_each(Case{"directory",
                   {"compress", "zarkin=@/tree", "zarkfile=@/z.zrk"},
                   [](const Program &p) {
                       p.mkdir("w/tree");
                       p.mkdir("w/tree/d");
                       p.mkdir("w/tree/d/e");
                       p.write("w/tree/x.txt", e2e::text_lines(20, 8));
                       p.write("w/tree/.hidden", e2e::text_lines(3, 9));
                       p.write("w/tree/d/e/z.txt", e2e::text_lines(10, 11));
                   },
                   "",
                   {"z.zrk"},
                   85,
                   {"tree/x.txt", "tree/d/e/z.txt"},
                   kBeforeTheLists});
}

// A run with stored defaults (cx8, and the ZARKFILE's name): a run that
// cannot read them ends, never compresses with the built-in ones (which
// would write to standard output with adc and succeed).
TEST_F(Memory, ARunWithoutMemoryForItsStoredDefaultsEnds)
{
    ASSERT_EQ(p_.run({"-def=mode=cx8,zarkfile=" + p_.path("w/stored.zrk")}).status, 0);
    fail_each(Case{"stored defaults",
                   {"compress", "zarkin=@/in.txt"},
                   [](const Program &p) { p.write("w/in.txt", kText); },
                   "",
                   {"stored.zrk"},
                   20});
}

// The one-argument commands read the stored defaults too: every allocation
// of -list= and -def= failed in turn. 255 and "zark: out of memory", the
// defaults file as it was and nothing left beside it; or, absorbed, what
// the command does without a fault.
TEST_F(Memory, TheDefaultsCommandsWithoutMemoryEndWith255)
{
    if (!counts_allocations()) GTEST_SKIP() << kCannotCount;
    const ztest::Installation &inst = p_.installation();
    ASSERT_EQ(p_.run({"-def=mode=cx8"}).status, 0);
    const Bytes stored = inst.get("zark_def.dat");
    const std::vector<std::string> lib = inst.lib_files();
    for (const std::string arg : {"-list=mode", "-def=show=all"}) {
        SCOPED_TRACE(arg);
        const Case c{"command", {arg}, [](const Program &) {}, "", {}};
        lay(c);
        const Outcome counted = run(c, {"ZK_MEM_COUNT=" + p_.path("count")});
        ASSERT_EQ(counted.status, c.status) << counted.err;
        const long count = std::strtol(text_of(p_.read("count")).c_str(), nullptr, 10);
        ASSERT_GT(count, 2);
        const Bytes written = inst.get("zark_def.dat");
        int failed = 0;
        for (long n = 1; n <= count; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
            inst.put("zark_def.dat", stored);
            const Outcome o = run(c, {"ZK_MEM_FAIL=" + std::to_string(n)});
            if (o.status == 0) {
                EXPECT_TRUE(absorbable(caller_of(o.trace))) << caller_of(o.trace) << "\n" << o.trace;
                EXPECT_EQ(inst.get("zark_def.dat"), written);
                EXPECT_EQ(o.err, counted.err) << o.trace;
                EXPECT_EQ(o.out, counted.out) << o.trace;
            } else {
                ++failed;
                EXPECT_EQ(o.status, 255) << o.err << o.trace;
                EXPECT_NE(o.err.find("zark: out of memory"), std::string::npos) << o.err << o.trace;
                EXPECT_EQ(inst.get("zark_def.dat"), stored);
            }
            EXPECT_EQ(inst.lib_files(), lib);
        }
        EXPECT_GT(failed, 0);
    }
    inst.put("zark_def.dat", stored);
}

// A system call that answers ENOMEM where the run opens a file (the
// preloaded fault wrapper, ZK_FAULT_OPEN_FAILS): no memory, 255 with the
// words of no memory, not the system error 12; every file as it was and
// nothing left behind. The ZARKFILE written and read, an output, new or
// existing, the stored defaults, which the run, the listing and the
// defaults command look up and open (the lookup does not go on to the
// next place: here the working directory holds another installation
// whose defaults a run would otherwise take), and the directory of the
// process's descriptors.
TEST_F(Memory, AnOpenThatFindsNoMemoryEndsTheRunWith255)
{
    const Bytes zarkfile = good_zarkfile("mode=cx8");
    ASSERT_FALSE(zarkfile.empty());
    p_.mkdir("other");
    p_.mkdir("other/bin");
    p_.mkdir("other/lib");
    p_.write("other/bin/zark", fiotest::bytes("#!/bin/sh\nexit 0\n"));
    ::chmod(p_.path("other/bin/zark").c_str(), 0755);
    p_.write("other/lib/zark_def.dat", ztest::shipped("zark_def.dat"));
    p_.write("other/lib/zark_msg.dat", ztest::shipped("zark_msg.dat"));
    const ztest::Installation &inst = p_.installation();
    ASSERT_EQ(p_.run({"-def=mode=cx8,zarkfile=" + p_.path("w/stored.zrk")}).status, 0);
    const Bytes stored = inst.get("zark_def.dat");
    const std::vector<std::string> lib = inst.lib_files();

    struct Open {
        const char *what;
        std::vector<std::string> args;
        std::string fails;  // the text in the path of the file whose open fails
        bool existing;      // the output there before the run
    };
    const std::vector<Open> opens = {
        {"a new ZARKFILE", {"compress", "zarkin=@/in.txt", "zarkfile=@/z.zrk"}, "z.zrk", false},
        {"an existing ZARKFILE", {"compress", "zarkin=@/in.txt", "zarkfile=@/z.zrk"}, "z.zrk", true},
        {"the ZARKFILE read", {"decompress", "zarkfile=@/z.zrk", "zarkout=@/out.txt"}, "z.zrk", true},
        {"a new output", {"decompress", "zarkfile=@/good.zrk", "zarkout=@/out.txt"}, "out.txt", false},
        {"an existing output", {"decompress", "zarkfile=@/good.zrk", "zarkout=@/out.txt"}, "out.txt", true},
        {"the stored defaults", {"compress", "zarkin=@/in.txt"}, inst.dir() + "/bin/../lib/zark_def.dat", false},
        {"the listing's defaults", {"-list=mode"}, inst.dir() + "/bin/../lib/zark_def.dat", false},
        {"the defaults command's", {"-def=show=all"}, inst.dir() + "/bin/../lib/zark_def.dat", false},
        // The run lists the descriptors it was handed (a name reaches only
        // those): without memory for the list, none would be told apart.
        {"the caller's descriptors", {"compress", "zarkin=@/in.txt", "zarkfile=@/z.zrk"}, "/proc/self/fd", false},
    };
    for (const Open &o : opens) {
        SCOPED_TRACE(o.what);
        std::filesystem::remove_all(p_.path("w"));
        p_.mkdir("w");
        p_.mkdir("w/tmp");
        p_.write("w/in.txt", kText);
        p_.write("w/good.zrk", zarkfile);
        if (o.existing) p_.write("w/" + o.fails, o.fails == "z.zrk" ? zarkfile : fiotest::bytes("earlier\n"));
        const Tree before = tree_of(p_.path("w"));
        std::vector<std::string> env = e2e::preloaded(
            "zkfault.so", {"ZK_FAULT_OPEN_FAILS=" + o.fails, "ZK_FAULT_ERRNO=12", "PWD=" + p_.path("other"),
                           "TMPDIR=" + p_.path("w/tmp")});
        e2e::Child child(e2e::ChildSpec{with_dir(o.args, p_.path("w")), p_.path("w"), -1, p_.path("zark.out"),
                                        p_.path("zark.err"), std::move(env), {}, false});
        ASSERT_TRUE(child.started());
        const int status = child.wait();
        const std::string err = text_of(p_.read("zark.err"));
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), 255) << err;
        EXPECT_TRUE(err.find(">>> Out of memory (-1)") != std::string::npos ||
                    err.find("zark: out of memory") != std::string::npos)
            << err;
        EXPECT_EQ(names_of(tree_of(p_.path("w"))), names_of(before));
        EXPECT_TRUE(tree_of(p_.path("w")) == before);
        EXPECT_TRUE(p_.read("zark.out").empty());
        EXPECT_EQ(inst.get("zark_def.dat"), stored);
        EXPECT_EQ(inst.lib_files(), lib);
    }
}

}  // namespace

// Whole containers through the real methods: records collected in a block
// buffer, compressed by cx8/cx7/vr8/adc, written with cmpput; read back
// with cmp_gethdr/cmpget and restored by the method - the way the record
// interface drives the container, reduced to what the container tests
// need (members, passwords, section counters through passcount).
#ifndef ZARK_TESTS_CMP_ROUNDTRIP_H
#define ZARK_TESTS_CMP_ROUNDTRIP_H

#include <string>
#include <vector>

#include "cmp_test_util.h"
#include "container/zrkmod_buffer.h"
#include "nucmod.h"
#include "nucmod_adc.h"

namespace cmptest {

struct Member {
    std::string name;
    std::vector<Bytes> records;
};

struct Container {
    Options options;            // mode, charset, recsize, fixlen, framing; headers set here
    std::string password;       // empty: none
    std::string first_password; // set before password (replaced by it)
    bool sections = false;      // HeaderMode 2
    int32_t block_size = 32768; // matrix methods
    uint32_t max_records = 255; // per block
};

// A method handle of either kind, closed with the right call.
class Method {
public:
    Method() = default;
    ~Method() { close(); }
    Method(const Method &) = delete;
    Method &operator=(const Method &) = delete;

    // Any handle already open is closed first. The adc method opens through nucopn_adc with flags
    // 0 and returns its code. Other methods go through nucopn with show 1 and the given openmode:
    // callers pass 1 to write and 0 to read.
    int32_t open(int32_t openmode, int32_t method, int32_t charset)
    {
        close();
        method_ = method;
        if (method == ZK_METHOD_ADC) return nucopn_adc(&slot_, 0, charset);
        int32_t rc = 0;
        const int32_t show = 1;
        nucopn(&slot_, &rc, &openmode, &method, &charset, &show);
        return rc;
    }
    void close()
    {
        // Closing with nothing open does nothing, and the slot is cleared afterwards, so an
        // explicit close followed by the destructor closes only once. method_ keeps its value.
        if (slot_ == nullptr) return;
        if (method_ == ZK_METHOD_ADC) {
            nuccls_adc(&slot_);
        } else {
            int32_t rc = 0, t = 0;
            nuccls(&slot_, &rc, &t);
        }
        slot_ = nullptr;
    }
    // The address of the slot is returned so that the method calls can fill or clear it.
    void **slot() { return &slot_; }
    int32_t method() const { return method_; }

private:
    void *slot_ = nullptr;
    int32_t method_ = -1;
};

// Compresses the buffer's block and writes it with cmpput.
inline int32_t put_block(CmpControl **c, Method &m, zark::BlockBuffer &buf)
{
    const auto n = static_cast<int32_t>(buf.record_count());
    int32_t rc = 0, len = 0, restore = 0;
    if (m.method() == ZK_METHOD_ADC) {
        // d goes in as the buffer's data size and comes back as the compressed length. With no
        // records nothing is compressed and len stays 0, yet cmpput below still writes that empty
        // block.
        uint32_t d = buf.data_bytes();
        if (n > 0) rc = nuccmp_adc(m.slot(), buf.length_array(), n, buf.compressed_area(), &d);
        len = n > 0 ? static_cast<int32_t>(d) : 0;
    } else if (n > 0) {
        // A matrix block is finished before nuccmp, and restore is set to 1 only on this path.
        buf.finish_block();
        restore = 1;
        nuccmp(m.slot(), &rc, &len, buf.compressed_area(), &restore, &n, buf.matrix());
    }
    // Method codes are offset by 1000 so they are not mistaken for cmpput codes.
    if (rc != 0) return 1000 + rc;
    const int32_t bm = 0;
    cmpput(c, &rc, &len, buf.compressed_area(), &restore, &n, &bm, nullptr, nullptr);
    // The buffer is reset for the next block whatever cmpput returned.
    buf.start_block();
    return rc;
}

// Writes the members into a new container at path; 0 or the first code.
inline int32_t write_container(const std::string &path, const Container &k, const std::vector<Member> &members)
{
    Options o = k.options;
    // The header mode always comes from Container::sections, which overrides options.headers.
    // Error offsets in this function: 2000 plus the open code, 3000 for a password, 4000 for the
    // method, 5000 for the buffer, 6000 plus the AddResult.
    o.headers = k.sections ? 2 : 1;
    Writer w(path, o);
    if (w.open_rc != 0 && w.open_rc != ZK_RC_EOF) return 2000 + w.open_rc;
    if (!k.first_password.empty() && w.password(k.first_password) != 0) return 3000;
    if (!k.password.empty() && w.password(k.password) != 0) return 3000;
    const int32_t method = zk_mode_method(o.mode);
    Method m;
    if (m.open(1, method, w.charset) != 0) return 4000;
    zark::BlockBuffer buf;
    // The adc buffer is sized by record count alone. The matrix buffer also takes the writer's
    // maxbuffer.
    const bool ok = method == ZK_METHOD_ADC ? buf.allocate_adc(k.max_records)
                                             : buf.allocate_matrix(static_cast<uint32_t>(w.maxbuffer), k.max_records);
    if (!ok) return 5000;
    int32_t records = 0;
    double bytes = 0;
    for (const Member &mem : members) {
        Header h;
        h.name = mem.name;
        bool wrote_block = false;
        // Each member gets a file header, written deferred, followed by an empty user header.
        int32_t rc = w.phd(h, 1);
        if (rc == 0) rc = w.puh({});
        if (rc != 0) return rc;
        for (const Bytes &r : mem.records) {
            zark::AddResult a = buf.add_record(r);
            // A full block is written and the same record is tried once more in the fresh block.
            // If it still does not fit, the AddResult is returned as a code.
            if (a == zark::AddResult::BlockFull) {
                rc = put_block(&w.c, m, buf);
                if (rc != 0) return rc;
                wrote_block = true;
                a = buf.add_record(r);
            }
            if (a != zark::AddResult::Added) return 6000 + static_cast<int32_t>(a);
            ++records;
            bytes += static_cast<double>(r.size());
        }
        // The flush: the partial block, or an empty adc block when none was
        // written since the last flush.
        if (buf.record_count() > 0 || (method == ZK_METHOD_ADC && !wrote_block)) {
            rc = put_block(&w.c, m, buf);
            if (rc != 0) return rc;
        }
        const uint8_t flag = 0;
        // The counts are running totals over all members so far, passed with flag 0 before each
        // flush. The final call passes flag 1 before close.
        passcount(w.c, &records, &bytes, &flag);
        rc = w.flush();
        if (rc != 0) return rc;
    }
    const uint8_t final_flag = 1;
    passcount(w.c, &records, &bytes, &final_flag);
    return w.close();
}

struct ReadResult {
    int32_t rc = -99; // the code that ended the reading (2 at a clean end)
    std::vector<Member> members;
};

// Reads the container back: every member's records, until a code.
inline ReadResult read_container(const std::string &path, const std::string &password = "", int32_t show = 1)
{
    ReadResult out;
    Reader r(path, " ", show);
    // A password-state code is accepted at open so that the password can still be given
    // afterwards.
    if (r.open_rc != 0 && r.open_rc != ZK_RC_EOF && r.open_rc != ZK_CMP_RC_PASSWORD_STATE) {
        out.rc = r.open_rc;
        return out;
    }
    if (!password.empty() && r.password(password) != 0) {
        out.rc = 3000;
        return out;
    }
    // Section counters are passed on only when the open ended with ZK_RC_EOF.
    const bool sections = r.open_rc == ZK_RC_EOF;
    Method m;
    zark::BlockBuffer buf;
    int32_t records = 0;
    double bytes = 0;
    // The first element comes from the open itself. Later ones are fetched at the top of each
    // further pass.
    Element e = r.first;
    bool first = true;
    // The guard ends the loop after one million elements. In that case the result keeps rc -99.
    for (int guard = 0; guard < 1000000; ++guard) {
        if (!first) {
            if (sections) {
                const uint8_t flag = 0;
                passcount(r.c, &records, &bytes, &flag);
            }
            e = r.next();
            if (e.rc != 0 && e.rc != ZK_CMP_RC_PASSWORD_STATE) {
                out.rc = e.rc;
                return out;
            }
        }
        first = false;
        if (e.kind == ZK_ELEMENT_HEADER) {
            // A header element starts a new member named by cmpghd. Records seen before any header
            // go into an unnamed member.
            out.members.push_back(Member{r.header().name, {}});
            continue;
        }
        if (out.members.empty()) out.members.push_back(Member{});
        // The method is the low four bits of the element's mode.
        const int32_t method = e.mode & 0x0F;
        // A change of method reopens the handle and drops the buffer, because the buffer's layout
        // depends on the method.
        if (m.method() != method) {
            if (m.open(0, method, e.charset) != 0) {
                out.rc = 4000;
                return out;
            }
            buf.release();
        }
        // The buffer is reused when it has the adc layout, or when its matrix is at least the
        // element's bufsize.
        const bool fits = method == ZK_METHOD_ADC ? buf.layout() == zark::BufferLayout::Adc
                                                   : buf.layout() == zark::BufferLayout::Matrix &&
                                                         buf.block_size() >= static_cast<uint32_t>(e.bufsize);
        if (!fits) {
            const bool ok = method == ZK_METHOD_ADC ? buf.allocate_adc(4095)
                                                     : buf.allocate_matrix(static_cast<uint32_t>(e.bufsize), 255);
            if (!ok) {
                out.rc = 5000;
                return out;
            }
        }
        // bm is the room in bitmap, 2049 bytes.
        int32_t rc = 0, len = 0, restore = 0, count = 0, bm = 2049;
        uint8_t bitmap[2049] = {};
        cmpget(&r.c, &rc, &len, buf.compressed_area(), &restore, &count, &bm, bitmap);
        if (rc != 0) {
            out.rc = rc;
            return out;
        }
        // Empty blocks are skipped, such as the empty adc block a writer flushes for a member
        // without records.
        if (len == 0 || count == 0) continue;
        if (method == ZK_METHOD_ADC) {
            // Decoding fills the length array and sets count, which begin_read then walks record
            // by record.
            rc = nucdcm_adc(m.slot(), buf.compressed_area(), len, buf.length_array(), &count);
        } else {
            nucdcm(m.slot(), &rc, &len, buf.compressed_area(), &restore, &count, buf.matrix());
        }
        if (rc != 0) {
            out.rc = 1000 + rc;
            return out;
        }
        buf.begin_read(static_cast<uint32_t>(count));
        while (buf.has_next()) {
            const zark::RecordView v = buf.next_record();
            if (v.rc != 0) {
                out.rc = 1000 + v.rc;
                return out;
            }
            out.members.back().records.emplace_back(v.bytes.begin(), v.bytes.end());
            // These counts feed passcount in the next pass when sections are on.
            ++records;
            bytes += static_cast<double>(v.bytes.size());
        }
    }
    return out;
}

// Records of random lengths (some empty, some long) with runs, so that the
// methods have something to find.
inline std::vector<Bytes> some_records(std::mt19937 &rng, std::size_t n, int32_t longest, bool printable = false)
{
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < n; ++i) {
        // One record in eight is empty outright. The rest are 0 to longest bytes, so longest must
        // not be negative.
        const auto len = static_cast<std::size_t>(rng() % 8 == 0 ? 0 : rng() % static_cast<uint32_t>(longest + 1));
        Bytes r(len);
        uint8_t v = static_cast<uint8_t>(rng());
        for (auto &x : r) {
            // Each byte keeps the previous value three times in four, which makes runs of about
            // four bytes on average. The printable option maps bytes to 0x20 through 0x7E.
            if (rng() % 4 == 0) v = static_cast<uint8_t>(rng());
            x = printable ? static_cast<uint8_t>(0x20 + v % 95) : v;
        }
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace cmptest

#endif

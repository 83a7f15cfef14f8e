// The block buffer of the record interface: one zero-filled allocation per
// open ZARKFILE in which records are collected into a block, the method
// compresses the block in place, and a read block is restored and its
// records handed back. The compression methods read and write it at fixed
// offsets, so its layout is a format shared with them.
//
// cx8, cx7, vr8 with block size S (2S + S/8 + 4096 bytes):
//   0          4096      record matrix: 256 RecordDescriptor entries
//   4096       S         rows: 4-byte row header (left unfilled), record
//   4096 + S   S + S/8   compressed-block area
// adc (184840 bytes whatever the block size): see AdcLayout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "nucmod_adc.h"
#include "zarktypes.h"

namespace zark {

struct MatrixLayout {
    static constexpr size_t kDescriptorsOffset = 0;
    static constexpr size_t kDescriptorsBytes = ZK_MATRIX_HEADER_BYTES;
    static constexpr size_t kRowsOffset = ZK_MATRIX_HEADER_BYTES;
    static constexpr uint32_t kMaxRecords = ZK_MAX_MATRIX_RECORDS;
    // Records of this length or more are refused whatever the block size.
    static constexpr uint32_t kRecordLimit = 32765;
    // A record may be at most S - kRecordSlack bytes long; the budget of a
    // block starts at S - kRecordSlack and loses record length + 7 per
    // record, so at least 7 spare bytes follow the last row.
    static constexpr uint32_t kRecordSlack = 7;

    static constexpr size_t buffer_bytes(uint32_t s) { return 2 * size_t{s} + s / 8 + 4096; }
    static constexpr size_t compressed_offset(uint32_t s) { return kRowsOffset + s; }
    static constexpr size_t compressed_bytes(uint32_t s) { return size_t{s} + s / 8; }
    static constexpr uint32_t max_record_length(uint32_t s) { return s - kRecordSlack; }
};

// The adc regions, as the method reads and writes them in place.
struct AdcLayout {
    static constexpr size_t kLengthArrayOffset = 0;
    static constexpr size_t kLengthArrayBytes = ZK_ADC_LENGTH_ARRAY_BYTES;
    static constexpr size_t kDataOffset = kLengthArrayOffset + ZK_ADC_DATA_OFFSET;
    static constexpr size_t kDataBytes = ZK_ADC_DATA_BYTES;
    static constexpr size_t kGapOffset = kDataOffset + kDataBytes;
    static constexpr size_t kGapBytes = 264;
    static constexpr size_t kCompressedOffset = kGapOffset + kGapBytes;
    static constexpr size_t kEnvelopePrefixBytes = ZK_ADC_PREFIX_BYTES;
    static constexpr size_t kEnvelopePrefixOffset = kCompressedOffset - kEnvelopePrefixBytes;
    static constexpr size_t kCompressedBytes = ZK_ADC_BLOCK_AREA_BYTES;
    static constexpr size_t kBufferBytes = kCompressedOffset + kCompressedBytes;
    static constexpr uint32_t kMaxRecords = ZK_MAX_ADC_RECORDS;
    static constexpr uint32_t kMaxRecordLength = ZK_ADC_DATA_BYTES;
};

// The offsets the record interface and the container rely on.
static_assert(AdcLayout::kDataOffset == 16384 && AdcLayout::kEnvelopePrefixOffset == 82158 &&
              AdcLayout::kCompressedOffset == 82184 && AdcLayout::kBufferBytes == 184840);
static_assert(AdcLayout::kLengthArrayBytes >= 4 * AdcLayout::kMaxRecords);

enum class BufferLayout : uint8_t { None, Matrix, Adc };

// Answer of BlockBuffer::add_record.
enum class AddResult : int32_t {
    Added = 0,
    BlockFull = 1,      // compress and write the block, start_block(), then add again
    TooLongAbsolute = 15, // cx8/cx7/vr8: 32765 bytes or more
    TooLong = 16        // longer than the block admits
};

// A record handed back after decoding.
struct RecordView {
    std::span<const uint8_t> bytes;
    int32_t rc = 0; // 0, or 25 for a negative adc length, 60 for a descriptor outside the rows
};

class BlockBuffer {
public:
    BlockBuffer() = default;
    BlockBuffer(const BlockBuffer &) = delete;
    BlockBuffer &operator=(const BlockBuffer &) = delete;
    BlockBuffer(BlockBuffer &&other) noexcept = default;
    BlockBuffer &operator=(BlockBuffer &&other) noexcept = default;
    ~BlockBuffer() = default;

    // Makes a new zero-filled buffer laid out for cx8/cx7/vr8 with block
    // size block_size (at least 8) or for adc, and starts an empty block.
    // max_records is the caller's limit per block (capped at the layout's;
    // 0 acts like 1). False when there is no memory: the buffer is empty.
    bool allocate_matrix(uint32_t block_size, uint32_t max_records);
    bool allocate_adc(uint32_t max_records);
    void release();

    BufferLayout layout() const { return layout_; }
    uint32_t block_size() const { return block_size_; }
    size_t size_bytes() const { return size_; }
    uint8_t *data() { return storage_.get(); }
    const uint8_t *data() const { return storage_.get(); }

    // Regions (null when the buffer has another layout or none).
    RecordDescriptor *matrix()
    {
        return layout_ == BufferLayout::Matrix ? reinterpret_cast<RecordDescriptor *>(data()) : nullptr;
    }
    uint8_t *rows() { return layout_ == BufferLayout::Matrix ? data() + MatrixLayout::kRowsOffset : nullptr; }
    uint8_t *compressed_area();
    size_t compressed_capacity() const;
    int32_t *length_array()
    {
        return layout_ == BufferLayout::Adc ? reinterpret_cast<int32_t *>(data() + AdcLayout::kLengthArrayOffset)
                                            : nullptr;
    }
    uint8_t *data_area() { return layout_ == BufferLayout::Adc ? data() + AdcLayout::kDataOffset : nullptr; }
    uint8_t *envelope_prefix();

    // Writing: records of the current block in order of arrival.
    AddResult add_record(std::span<const uint8_t> record);
    // cx8/cx7/vr8: sets the descriptor after the last record to the end of
    // the last row; call before the block is compressed.
    void finish_block();
    // Starts an empty block.
    void start_block();
    uint32_t record_count() const { return count_; }
    // cx8/cx7/vr8: the remaining budget; adc: the data space still free.
    int64_t space_left() const { return space_; }
    // The record bytes of the block (adc: D, the data length of the method).
    uint32_t data_bytes() const { return data_bytes_; }
    // The next free byte of the rows or the data area.
    uint8_t *data_cursor() { return storage_ ? data() + cursor_ : nullptr; }

    // Reading: after a block of record_count records has been restored in
    // the buffer, hands its records back in order.
    void begin_read(uint32_t record_count);
    bool has_next() const { return read_index_ < read_limit_; }
    RecordView next_record();
    // Records handed back from the block so far, and the block's count.
    uint32_t read_index() const { return read_index_; }
    uint32_t read_limit() const { return read_limit_; }
    // adc: the next record's bytes.
    uint8_t *read_cursor() { return storage_ ? data() + read_cursor_ : nullptr; }

private:
    struct FreeDeleter {
        void operator()(uint8_t *p) const { std::free(p); }
    };

    bool allocate(size_t bytes);

    std::unique_ptr<uint8_t, FreeDeleter> storage_;
    size_t size_ = 0;
    BufferLayout layout_ = BufferLayout::None;
    uint32_t block_size_ = 0;
    uint32_t max_records_ = 0;
    uint32_t count_ = 0;
    int64_t space_ = 0;
    uint32_t data_bytes_ = 0;
    size_t cursor_ = 0; // next free byte of rows or data area (offset in the buffer)
    uint32_t read_index_ = 0;
    uint32_t read_limit_ = 0;
    size_t read_cursor_ = 0;
};

} // namespace zark

// The block buffer of the record interface (see zrkmod_buffer.h).
#include "container/zrkmod_buffer.h"

#include <algorithm>
#include <cstring>

namespace zark {

namespace {
// Codes reported in RecordView::rc by next_record: 25 for a negative adc length, 60 for a
// descriptor outside the rows, 73 for an adc length past the end of the data area.
constexpr int32_t kRcNegativeLength = 25;
constexpr int32_t kRcDamaged = 60;
constexpr int32_t kRcAdcSizes = 73;
} // namespace

// Releases first, so the old buffer is freed and every field is reset even when calloc then fails.
// calloc gives the zero-filled memory the layouts expect.
bool BlockBuffer::allocate(size_t bytes)
{
    release();
    storage_.reset(static_cast<uint8_t *>(std::calloc(1, bytes)));
    if (!storage_) return false;
    size_ = bytes;
    return true;
}

bool BlockBuffer::allocate_matrix(uint32_t block_size, uint32_t max_records)
{
    // Sizes below 8 are refused. For S = 32768 the buffer is 2·32768 + 4096 + 4096 = 73728 bytes.
    if (block_size < 8 || !allocate(MatrixLayout::buffer_bytes(block_size))) {
        release();
        return false;
    }
    layout_ = BufferLayout::Matrix;
    block_size_ = block_size;
    max_records_ = std::min(max_records, MatrixLayout::kMaxRecords);
    start_block();
    return true;
}

// The adc buffer has one fixed size, and block_size_ stays 0 because the layout does not depend on
// it.
bool BlockBuffer::allocate_adc(uint32_t max_records)
{
    if (!allocate(AdcLayout::kBufferBytes)) return false;
    layout_ = BufferLayout::Adc;
    block_size_ = 0;
    max_records_ = std::min(max_records, AdcLayout::kMaxRecords);
    start_block();
    return true;
}

void BlockBuffer::release()
{
    storage_.reset();
    size_ = 0;
    layout_ = BufferLayout::None;
    block_size_ = 0;
    max_records_ = 0;
    count_ = 0;
    space_ = 0;
    data_bytes_ = 0;
    cursor_ = 0;
    read_index_ = read_limit_ = 0;
    read_cursor_ = 0;
}

uint8_t *BlockBuffer::compressed_area()
{
    switch (layout_) {
    case BufferLayout::Matrix: return data() + MatrixLayout::compressed_offset(block_size_);
    case BufferLayout::Adc: return data() + AdcLayout::kCompressedOffset;
    default: return nullptr;
    }
}

size_t BlockBuffer::compressed_capacity() const
{
    switch (layout_) {
    case BufferLayout::Matrix: return MatrixLayout::compressed_bytes(block_size_);
    case BufferLayout::Adc: return AdcLayout::kCompressedBytes;
    default: return 0;
    }
}

uint8_t *BlockBuffer::envelope_prefix()
{
    return layout_ == BufferLayout::Adc ? data() + AdcLayout::kEnvelopePrefixOffset : nullptr;
}

// Only the counters move. The bytes of the previous block stay in place and are overwritten as
// records arrive.
void BlockBuffer::start_block()
{
    count_ = 0;
    data_bytes_ = 0;
    if (layout_ == BufferLayout::Matrix) {
        space_ = int64_t{block_size_} - MatrixLayout::kRecordSlack;
        cursor_ = MatrixLayout::kRowsOffset;
    } else if (layout_ == BufferLayout::Adc) {
        space_ = AdcLayout::kDataBytes;
        cursor_ = AdcLayout::kDataOffset;
    }
}

// The length checks run in order. With S = 32768, a 40000-byte record is TooLong (over 32761).
// With S = 65536 the same record passes that check and is TooLongAbsolute (32765 or more).
AddResult BlockBuffer::add_record(std::span<const uint8_t> record)
{
    const size_t len = record.size();
    if (layout_ == BufferLayout::Matrix) {
        if (len > MatrixLayout::max_record_length(block_size_)) return AddResult::TooLong;
        if (len >= MatrixLayout::kRecordLimit) return AddResult::TooLongAbsolute;
        // A record fits while len + 3 < space_. When the block is empty the record is added anyway
        // after the reset, which is why a max_records of 0 acts like 1.
        if (static_cast<int64_t>(len) + 3 >= space_ || count_ >= max_records_) {
            if (count_ > 0) return AddResult::BlockFull;
            start_block();
        }
        // Each record costs len + 7 of the budget. Starting from 32761, a 100-byte record leaves
        // 32654.
        space_ -= static_cast<int64_t>(len) + 7;
        RecordDescriptor &d = matrix()[count_];
        // The descriptor length counts the 4-byte row header that precedes the record. The header
        // is skipped and not written.
        d.length = static_cast<uint32_t>(len + 4);
        d.row = data() + cursor_;
        cursor_ += 4;
        if (len > 0) std::memcpy(data() + cursor_, record.data(), len);
        cursor_ += len;
        data_bytes_ += static_cast<uint32_t>(len);
        ++count_;
        return AddResult::Added;
    }
    if (layout_ == BufferLayout::Adc) {
        if (len > AdcLayout::kMaxRecordLength) return AddResult::TooLong;
        if (static_cast<int64_t>(len) > space_ || count_ >= max_records_) {
            if (count_ > 0) return AddResult::BlockFull;
            start_block();
        }
        // Lengths go to the length array. The record bytes are packed back to back in the data
        // area.
        length_array()[count_] = static_cast<int32_t>(len);
        if (len > 0) std::memcpy(data() + cursor_, record.data(), len);
        cursor_ += len;
        space_ -= static_cast<int64_t>(len);
        data_bytes_ += static_cast<uint32_t>(len);
        ++count_;
        return AddResult::Added;
    }
    // A buffer with no layout refuses every record.
    return AddResult::TooLong;
}

void BlockBuffer::finish_block()
{
    // The descriptor at index count_ marks where the last row ends.
    if (layout_ == BufferLayout::Matrix) matrix()[count_].row = data() + cursor_;
}

void BlockBuffer::begin_read(uint32_t record_count)
{
    const uint32_t most = layout_ == BufferLayout::Adc      ? AdcLayout::kMaxRecords
                          : layout_ == BufferLayout::Matrix ? MatrixLayout::kMaxRecords
                                                            : 0;
    // Without a layout the limit is 0, so has_next is false at once. read_cursor_ is used only by
    // the adc path.
    read_limit_ = std::min(record_count, most);
    read_index_ = 0;
    read_cursor_ = AdcLayout::kDataOffset;
}

RecordView BlockBuffer::next_record()
{
    RecordView v;
    if (!has_next()) {
        v.rc = -1;
        return v;
    }
    const uint32_t i = read_index_++;
    if (layout_ == BufferLayout::Matrix) {
        const RecordDescriptor &d = matrix()[i];
        const uintptr_t lo = reinterpret_cast<uintptr_t>(rows());
        const uintptr_t hi = lo + block_size_;
        const uintptr_t row = reinterpret_cast<uintptr_t>(d.row);
        // The row must lie inside the S bytes of rows and must hold its 4-byte header. For
        // example, with S = 32768, a row at lo + 32760 with length 12 exceeds the remaining 8
        // bytes and gives 60.
        if (d.length < 4 || row < lo || row > hi || size_t{d.length} > hi - row) {
            v.rc = kRcDamaged;
            return v;
        }
        v.bytes = {d.row + 4, d.length - 4u};
        return v;
    }
    const int32_t len = length_array()[i];
    if (len < 0) {
        v.rc = kRcNegativeLength;
        return v;
    }
    // The cursor advances only when the record fits in what is left of the data area.
    if (static_cast<size_t>(len) > AdcLayout::kDataOffset + AdcLayout::kDataBytes - read_cursor_) {
        v.rc = kRcAdcSizes;
        return v;
    }
    v.bytes = {data() + read_cursor_, static_cast<size_t>(len)};
    read_cursor_ += static_cast<size_t>(len);
    return v;
}

} // namespace zark

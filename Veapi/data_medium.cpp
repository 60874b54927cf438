/*
 * Reads and writes bytes through media that hand out blocks: the base class holds the current read
 * or write block and a position in it, and each concrete medium supplies blocks and moves its own
 * position when a block is given back. Fill asks for a new block only when the current one cannot
 * satisfy a read, and Flush must run before the medium's own position is used, because it tells
 * the medium how much of the block was consumed (Skip) or written (CommitWrite). Failures are
 * recorded as bits in status_, and file media also keep the system error. Files, fixed memory,
 * growing byte buffers and windows onto another medium differ only in how they provide blocks and
 * positions.
 */
#include "Veapi/data_medium.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ve {

namespace {

// Moves up to `count` bytes with `step(offset, left)` (one read or write call),
// retrying interrupted calls and stopping at the end of the file. Returns the
// bytes moved; `failed` tells that the system refused, with errno kept.
template <class Step>
uint32_t MoveAll(uint32_t count, bool& failed, Step step)
{
    failed = false;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = step(done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        // A zero return means end of file or nothing moved; the loop stops instead of spinning.
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    return done;
}

} // namespace

DataMedium::~DataMedium() = default;

int64_t DataMedium::Size()
{
    // A base medium has no size; -1 marks it unknown, which SubRangeMedium::Size treats as no
    // inner limit.
    status_ |= kMediumUnavailable;
    return -1;
}

uint8_t* DataMedium::GetWriteBuffer(uint32_t* length, uint32_t)
{
    status_ |= kMediumUnavailable;
    *length = 0;
    return nullptr;
}

const uint8_t* DataMedium::ReadBlock(uint32_t* length, uint32_t)
{
    status_ |= kMediumUnavailable;
    *length = 0;
    return nullptr;
}

void DataMedium::CommitWrite(uint32_t) { status_ |= kMediumUnavailable; }
void DataMedium::Skip(uint32_t) { status_ |= kMediumUnavailable; }
void DataMedium::Write(const void*, uint32_t) { status_ |= kMediumUnavailable; }
void DataMedium::Read(void*, uint32_t) { status_ |= kMediumUnavailable; }
// kNoDirectRead makes ReadBytes fall back to block reads; no status is set.
uint32_t DataMedium::ReadDirect(void*, uint32_t) { return kNoDirectRead; }

uint32_t DataMedium::Tell()
{
    status_ |= kMediumUnavailable;
    return 0;
}

void DataMedium::Seek(uint32_t) { status_ |= kMediumUnavailable; }

bool DataMedium::Fill(uint32_t needed, uint32_t wanted)
{
    // Unsigned: if readPos_ were past blockLength_ the subtraction would wrap to a huge value, so
    // the second test is needed.
    if (readBlock_ && blockLength_ - readPos_ >= needed && readPos_ <= blockLength_)
        return true;
    // The old block is handed back before another is requested, so the medium's position covers
    // exactly what was used.
    Flush();
    uint32_t length = 0;
    // The block is at least blockSize_, and larger when one read needs more.
    const uint8_t* block = ReadBlock(&length, std::max({blockSize_, needed, wanted}));
    readBlock_ = block;
    blockLength_ = block ? length : 0;
    readPos_ = 0;
    furthest_ = 0;
    // A block shorter than needed leaves the reader at its start and reports end of data.
    if (!block || length < needed) {
        status_ |= kMediumEndOfData;
        return false;
    }
    return true;
}

bool DataMedium::ReadUInt32(uint32_t& value)
{
    if (!Fill(4))
        return false;
    const uint8_t* p = readBlock_ + readPos_;
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    readPos_ += 4;
    return true;
}

bool DataMedium::ReadUInt16(uint16_t& value)
{
    if (!Fill(2))
        return false;
    const uint8_t* p = readBlock_ + readPos_;
    value = uint16_t(p[0] | p[1] << 8);
    readPos_ += 2;
    return true;
}

bool DataMedium::ReadUInt8(uint8_t& value)
{
    if (!Fill(1))
        return false;
    value = readBlock_[readPos_++];
    return true;
}

uint32_t DataMedium::ReadBytes(void* buffer, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (!readBlock_ || readPos_ >= blockLength_) {
            // A request of a block or more goes straight into the caller's
            // buffer where the medium can, else in one block, not many.
            if (count - done >= blockSize_) {
                Flush();
                const uint32_t got = ReadDirect(out + done, count - done);
                if (got != kNoDirectRead) {
                    if (got < count - done)
                        status_ |= kMediumEndOfData;
                    return done + got;
                }
            }
            // Asks for a block big enough for the rest: 100 bytes with a blockSize_ of 4096 gets a
            // 4096-byte block, while 10000 bytes go to ReadDirect first.
            if (!Fill(1, count - done))
                break;
        }
        uint32_t n = std::min(count - done, blockLength_ - readPos_);
        std::memcpy(out + done, readBlock_ + readPos_, n);
        readPos_ += n;
        done += n;
    }
    return done;
}

// Returns a pointer into the current block rather than a copy; the next Fill or Flush may replace
// that block.
const uint8_t* DataMedium::ReadInPlace(uint32_t count)
{
    if (!Fill(count, count))
        return nullptr;
    const uint8_t* at = readBlock_ + readPos_;
    readPos_ += count;
    return at;
}

void DataMedium::SkipBytes(int32_t count)
{
    if (readBlock_) {
        // Moves within the block when it can, forwards up to its end or backwards to its start.
        if (count >= 0 && uint32_t(count) <= blockLength_ - readPos_) {
            readPos_ += uint32_t(count);
            return;
        }
        if (count < 0 && uint32_t(-int64_t(count)) <= readPos_) {
            // Going back records how far the block was read, so Flush still gives back the right
            // count.
            furthest_ = std::max(furthest_, readPos_);
            readPos_ -= uint32_t(-int64_t(count));
            return;
        }
    }
    Flush();
    // Outside the block, the skip becomes a seek from the medium's position; a target below zero
    // or past 32 bits marks the medium unavailable.
    int64_t target = int64_t(Tell()) + count;
    if (target < 0 || target > int64_t(UINT32_MAX)) {
        status_ |= kMediumUnavailable;
        return;
    }
    Seek(uint32_t(target));
}

void DataMedium::Flush()
{
    if (readBlock_) {
        // Tell runs before Skip, while it still reports the start of the block.
        uint32_t start = Tell();
        uint32_t used = std::max(furthest_, readPos_);
        uint32_t pos = readPos_;
        readBlock_ = nullptr;
        readPos_ = 0;
        // Example: block at 1000, read to 60, then back 20: Skip(60) moves the medium to 1060 and
        // the Seek returns it to 1040.
        Skip(used);
        if (pos != used)
            Seek(start + pos);
    }
    if (writeBlock_) {
        uint32_t used = writePos_;
        writeBlock_ = nullptr;
        writePos_ = 0;
        // Only the bytes written into the block are committed.
        CommitWrite(used);
    }
    blockLength_ = 0;
    furthest_ = 0;
}

// ---- FileMedium

FileMedium* FileMedium::Open(const std::string& path, bool write)
{
    // Writing truncates or creates the file with mode 0644.
    int fd = write ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                   : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A medium is returned even when open fails, owned by the caller, with the error in its
    // status.
    auto* medium = new FileMedium(fd);
    if (fd < 0) {
        medium->SetOsError(errno);
        medium->status_ |= kMediumOpenFailed;
    }
    return medium;
}

FileMedium::~FileMedium()
{
    if (fd_ < 0)
        return;  // nothing to close; the status is gone with the medium
    // Flush first so a pending write block reaches the file before it is closed.
    Flush();
    ::close(fd_);
}

int64_t FileMedium::Size()
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        status_ |= kMediumUnavailable;
        return 0;
    }
    // Bytes left from the reader's place: a 5000-byte file with a block at 1000 read to 60 gives
    // 3940.
    int64_t left = int64_t(st.st_size) - int64_t(Tell()) - readPos_ - writePos_;
    return left < 0 ? 0 : left;
}

uint8_t* FileMedium::GetWriteBuffer(uint32_t* length, uint32_t wanted)
{
    // A zeroed buffer of the size asked for; blockBytes_ 0 makes Tell report the file offset
    // itself.
    block_.assign(wanted, 0);
    blockBytes_ = 0;
    *length = wanted;
    return block_.data();
}

const uint8_t* FileMedium::ReadBlock(uint32_t* length, uint32_t wanted)
{
    *length = 0;
    if (fd_ < 0) {
        status_ |= kMediumUnavailable;
        return nullptr;
    }
    block_.resize(wanted);
    bool failed;
    // Fills the block until wanted bytes, end of file or an error.
    uint32_t got = MoveAll(wanted, failed, [&](uint32_t at, uint32_t left) {
        return ::read(fd_, block_.data() + at, left);
    });
    if (failed) {
        SetOsError(errno);
        status_ |= kMediumIoError;
    }
    // Zero bytes without an error marks a short read; the buffer is still returned with length 0.
    if (got == 0 && !(status_ & kMediumIoError))
        status_ |= kMediumShort;
    // Remembering the block's size lets Tell subtract it and report the block's start.
    blockBytes_ = got;
    *length = got;
    return block_.data();
}

void FileMedium::CommitWrite(uint32_t used)
{
    if (fd_ < 0) {
        status_ |= kMediumUnavailable;
        return;
    }
    // Never writes past the buffer, whatever count is passed.
    Write(block_.data(), std::min<uint32_t>(used, uint32_t(block_.size())));
    block_.clear();
    blockBytes_ = 0;
}

void FileMedium::Skip(uint32_t used)
{
    if (fd_ < 0) {
        status_ |= kMediumUnavailable;
        return;
    }
    // Gives back the unread part by seeking: a 4096-byte block with 100 used moves the file back
    // 3996 bytes.
    if (used != blockBytes_) {
        off_t back = off_t(blockBytes_) - off_t(used);
        blockBytes_ = 0;
        if (::lseek(fd_, -back, SEEK_CUR) < 0)
            status_ |= kMediumUnavailable;
    }
    // The buffer is kept for the next block: growing it again would zero it.
    blockBytes_ = 0;
}

template <class Step>
void FileMedium::MoveWhole(uint32_t count, Step step)
{
    // Moves the whole count or records why not: a system error sets the I/O bit, and an early end
    // sets the short bit.
    if (fd_ < 0) {
        status_ |= kMediumUnavailable;
        return;
    }
    bool failed;
    uint32_t done = MoveAll(count, failed, step);
    if (failed) {
        SetOsError(errno);
        status_ |= kMediumIoError;
        return;
    }
    if (done < count)
        status_ |= kMediumShort;
}

void FileMedium::Write(const void* buffer, uint32_t count)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    MoveWhole(count, [&](uint32_t at, uint32_t left) { return ::write(fd_, p + at, left); });
}

void FileMedium::Read(void* buffer, uint32_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    MoveWhole(count, [&](uint32_t at, uint32_t left) { return ::read(fd_, p + at, left); });
}

uint32_t FileMedium::ReadDirect(void* buffer, uint32_t count)
{
    if (fd_ < 0)
        return kNoDirectRead;  // the block read reports the missing file
    auto* p = static_cast<uint8_t*>(buffer);
    bool failed;
    // Reads straight into the caller's buffer, bypassing block_; the count moved is returned even
    // after an error.
    const uint32_t done =
        MoveAll(count, failed, [&](uint32_t at, uint32_t left) { return ::read(fd_, p + at, left); });
    if (failed) {
        SetOsError(errno);
        status_ |= kMediumIoError;
    } else if (done < count) {
        status_ |= kMediumShort;
    }
    return done;
}

uint32_t FileMedium::Tell()
{
    off_t pos = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) {
        status_ |= kMediumUnavailable;
        return 0;
    }
    // The file offset less the buffered block's size, which is where the block began.
    return uint32_t(pos - off_t(blockBytes_));
}

void FileMedium::Seek(uint32_t position)
{
    if (fd_ < 0 || ::lseek(fd_, off_t(position), SEEK_SET) < 0)
        status_ |= kMediumUnavailable;
}

// ---- MemoryMedium

int64_t MemoryMedium::Size()
{
    if (!base_) {
        status_ |= kMediumUnavailable;
        return 0;
    }
    // position_ is where the current block starts, so the reader's place is position_ plus
    // readPos_.
    int64_t left = int64_t(size_) - position_ - readPos_;
    return left < 0 ? 0 : left;
}

const uint8_t* MemoryMedium::ReadBlock(uint32_t* length, uint32_t wanted)
{
    *length = 0;
    if (!base_) {
        status_ |= kMediumUnavailable;
        return nullptr;
    }
    uint32_t left = position_ < size_ ? size_ - position_ : 0;
    *length = std::min(wanted, left);
    if (*length == 0)
        status_ |= kMediumShort;
    // The pointer is kept inside the memory even when position_ is past its end.
    return base_ + std::min(position_, size_);
}

void MemoryMedium::Skip(uint32_t used)
{
    if (!base_) {
        status_ |= kMediumUnavailable;
        return;
    }
    // Never moves past the end of the memory.
    position_ = uint32_t(std::min<uint64_t>(uint64_t(position_) + used, size_));
}

void MemoryMedium::Read(void* buffer, uint32_t count)
{
    if (!base_) {
        status_ |= kMediumUnavailable;
        return;
    }
    uint32_t left = position_ < size_ ? size_ - position_ : 0;
    uint32_t n = std::min(count, left);
    if (n)
        std::memcpy(buffer, base_ + position_, n);
    position_ += n;
    // A read past the end copies what remains and marks it short.
    if (n < count)
        status_ |= kMediumShort;
}

uint32_t MemoryMedium::Tell()
{
    if (!base_)
        status_ |= kMediumUnavailable;
    return position_;
}

void MemoryMedium::Seek(uint32_t position)
{
    if (!base_ || position > size_) {
        // A position past the end is refused and position_ keeps its value.
        status_ |= base_ ? kMediumEndOfData : kMediumUnavailable;
        return;
    }
    position_ = position;
}

// ---- BufferMedium

uint8_t* BufferMedium::GetWriteBuffer(uint32_t* length, uint32_t wanted)
{
    // Writes go to a zeroed pending buffer; only CommitWrite appends them to bytes_.
    pending_.assign(wanted, 0);
    *length = wanted;
    return pending_.data();
}

void BufferMedium::CommitWrite(uint32_t used)
{
    // Appends only the used prefix: 10 used of 64 appends 10 bytes.
    bytes_.insert(bytes_.end(), pending_.begin(),
                  pending_.begin() + std::min<size_t>(used, pending_.size()));
    pending_.clear();
}

void BufferMedium::Write(const void* buffer, uint32_t count)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), p, p + count);
}

// ---- SubRangeMedium

void SubRangeMedium::Absorb()
{
    if (inner_) {
        // Status bits from the inner medium are added to this one's, never cleared; the OS error
        // is overwritten.
        status_ |= inner_->Status();
        osError_ = inner_->OsError();
    }
}

int64_t SubRangeMedium::Size()
{
    if (!Inner())
        return 0;
    // Bytes left in the window; the inner medium's count wins when it is known and smaller.
    int64_t own = int64_t(limit_) - (int64_t(Tell()) + readPos_ + writePos_);
    int64_t inner = inner_->Size();
    Absorb();
    if (own < 0)
        own = 0;
    return inner >= 0 && inner < own ? inner : own;
}

DataMedium* SubRangeMedium::Inner()
{
    if (!inner_)
        status_ |= kMediumUnavailable;
    return inner_;
}

template <class Byte>
Byte* SubRangeMedium::Block(uint32_t* length, uint32_t wanted, Byte* (DataMedium::*take)(uint32_t*, uint32_t))
{
    if (!Inner()) {
        *length = 0;
        return nullptr;
    }
    // Requests are capped at the window's end: limit 100, position 90 and 4096 wanted asks the
    // inner medium for 10.
    Byte* p = (inner_->*take)(length, std::min(wanted, limit_ - position_));
    Absorb();
    return p;
}

uint8_t* SubRangeMedium::GetWriteBuffer(uint32_t* length, uint32_t wanted)
{
    return Block(length, wanted, &DataMedium::GetWriteBuffer);
}

const uint8_t* SubRangeMedium::ReadBlock(uint32_t* length, uint32_t wanted)
{
    return Block(length, wanted, &DataMedium::ReadBlock);
}

void SubRangeMedium::Advance(uint32_t used, void (DataMedium::*pass)(uint32_t))
{
    if (!Inner())
        return;
    // The window position advances by the same count the inner medium is told about.
    position_ += used;
    (inner_->*pass)(used);
    Absorb();
}

void SubRangeMedium::CommitWrite(uint32_t used)
{
    Advance(used, &DataMedium::CommitWrite);
}

void SubRangeMedium::Skip(uint32_t used)
{
    Advance(used, &DataMedium::Skip);
}

bool SubRangeMedium::Admit(uint32_t count)
{
    if (!Inner())
        return false;
    // Summed in 64 bits so a large count cannot wrap past the limit check.
    if (uint64_t(position_) + count > limit_) {
        status_ |= kMediumEndOfData;
        return false;
    }
    // The position moves before the inner call, so a failed inner read or write still counts as
    // consumed.
    position_ += count;
    return true;
}

void SubRangeMedium::Write(const void* buffer, uint32_t count)
{
    if (!Admit(count))
        return;
    inner_->Write(buffer, count);
    Absorb();
}

void SubRangeMedium::Read(void* buffer, uint32_t count)
{
    if (!Admit(count))
        return;
    inner_->Read(buffer, count);
    Absorb();
}

void SubRangeMedium::Seek(uint32_t position)
{
    if (!Inner())
        return;
    if (position > limit_) {
        status_ |= kMediumEndOfData;
        return;
    }
    // Seeks the inner medium by the same distance: inner at 500, position_ 20 and a seek to 50
    // moves the inner medium to 530.
    int64_t target = int64_t(inner_->Tell()) + (int64_t(position) - int64_t(position_));
    if (target < 0) {
        status_ |= kMediumUnavailable;
        return;
    }
    inner_->Seek(uint32_t(target));
    Absorb();
    furthestPos_ = std::max(furthestPos_, position_);
    position_ = position;
}

uint32_t SubRangeMedium::Finish()
{
    if (!inner_)
        return position_;
    // Flushes, then detaches the inner medium; later calls report the medium unavailable, and the
    // return is the window position reached.
    Flush();
    furthestPos_ = std::max(furthestPos_, position_);
    inner_ = nullptr;
    return position_;
}

} // namespace ve

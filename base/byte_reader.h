// Bounds-checked reads of fixed-size fields from untrusted bytes. Every read
// past the end says so (an empty optional), so a truncated file is noticed
// instead of being read as zeros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class ByteReader {
public:
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Size() const { return size_; }
    // True when [offset, offset + length) lies inside the bytes; never overflows.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // The bytes at [offset, offset + length), or null when they do not all exist.
    const uint8_t* At(uint64_t offset, uint64_t length) const {
        return Has(offset, length) ? data_ + offset : nullptr;
    }

    std::optional<uint8_t> U8(uint64_t offset) const { return Read<uint8_t, false>(offset); }
    std::optional<uint16_t> U16LE(uint64_t offset) const { return Read<uint16_t, false>(offset); }
    std::optional<uint16_t> U16BE(uint64_t offset) const { return Read<uint16_t, true>(offset); }
    std::optional<uint32_t> U32LE(uint64_t offset) const { return Read<uint32_t, false>(offset); }
    std::optional<uint32_t> U32BE(uint64_t offset) const { return Read<uint32_t, true>(offset); }
    std::optional<uint64_t> U64LE(uint64_t offset) const { return Read<uint64_t, false>(offset); }
    std::optional<uint64_t> U64BE(uint64_t offset) const { return Read<uint64_t, true>(offset); }
    // In the byte order a file chose at run time (TIFF's "II" or "MM").
    std::optional<uint16_t> U16(uint64_t offset, bool bigEndian) const {
        return bigEndian ? U16BE(offset) : U16LE(offset);
    }
    std::optional<uint32_t> U32(uint64_t offset, bool bigEndian) const {
        return bigEndian ? U32BE(offset) : U32LE(offset);
    }

private:
    template <typename T, bool bigEndian>
    std::optional<T> Read(uint64_t offset) const {
        const uint8_t* at = At(offset, sizeof(T));
        if (!at) return std::nullopt;
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            const size_t shift = 8 * (bigEndian ? sizeof(T) - 1 - i : i);
            value = static_cast<T>(value | static_cast<T>(static_cast<T>(at[i]) << shift));
        }
        return value;
    }

    const uint8_t* data_;
    size_t size_;
};

// Writes little-endian fields into a buffer the caller sized.
inline void PutU16LE(uint8_t* at, uint16_t value) {
    for (int i = 0; i < 2; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutU32LE(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

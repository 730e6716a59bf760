/*
 * Follows the sector chains of a compound file, read piecewise through a callback, to tell whether
 * the document inside is encrypted. The header must be read first, since it gives the sector size
 * and the list of FAT sectors; the directory comes next, and only then can streams be found by
 * name and their first bytes fetched. These steps share one Compound record, which carries the FAT
 * cache, the mini stream's sector list and a step budget for the whole check. A failed read or
 * broken chain counts as no encryption found, so a false answer also covers damaged files and
 * other formats.
 */
#include "documents/office/office_protection.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Larger values are markers such as end of chain or free sector, not places in the file. One
// comparison with this limit therefore both ends a chain and rejects a bad link.
constexpr uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr size_t kEntrySize = 128;
// A longer directory is cut off here, not refused: the entries read so far are still searched.
constexpr size_t kMostEntries = 4096;
// Chain steps over one whole check: a cycle or a huge chain ends here.
constexpr int kMostSteps = 1 << 16;

constexpr uint8_t kStorage = 1, kStream = 2, kRoot = 5;

// The file's numbers are little-endian and may lie at odd addresses, so they are put together byte
// by byte: FE FF reads as 0xFFFE.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// `left`, `right` and `child` are indexes into Compound::entries, taken from the file unchecked;
// RootStream tests them before use. `start` counts mini sectors for a stream below the cutoff and
// regular sectors otherwise; in the root entry it is the first sector of the mini stream.
struct Entry {
    std::wstring name;
    uint8_t type = 0;
    uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
    uint32_t start = 0;
    uint64_t size = 0;
};

// `read` is borrowed and must outlive the record. The mini sector size and cutoff keep these
// defaults: ReadHeader refuses a file that states other values.
struct Compound {
    const ReadAtFunction* read = nullptr;
    uint64_t fileSize = 0;
    uint32_t sectorSize = 512;
    uint32_t miniSectorSize = 64;
    uint32_t miniCutoff = 4096;
    uint32_t firstDirectory = 0;
    uint32_t firstMiniFat = 0;
    std::vector<uint32_t> fatSectors;
    std::vector<Entry> entries;
    // The sectors of the mini stream found so far, in order.
    std::vector<uint32_t> miniStreamSectors;
    // Position in `fatSectors` of the one FAT sector held in `fat`; kNoEntry until the first is
    // loaded.
    uint32_t cachedFat = kNoEntry;
    std::vector<uint8_t> fat;
    int steps = 0;
};

// The count is not restarted between streams, so several long chains together cannot exceed the
// budget either.
bool Step(Compound& c) { return ++c.steps <= kMostSteps; }

// Subtracting avoids the wrap-around that offset + size could have. In a file of 1024 bytes,
// offset 1000 leaves 24, so a read of 100 is refused.
bool ReadAt(Compound& c, uint64_t offset, uint8_t* out, size_t size) {
    if (offset > c.fileSize || size > c.fileSize - offset) return false;
    return (*c.read)(offset, out, size);
}

// The header takes the room of one sector, hence the + 1: with 512-byte sectors, sector 3 and
// `within` 16 give 4 * 512 + 16 = 2064. The cast comes before the product so that it is computed
// in 64 bits.
bool ReadInSector(Compound& c, uint32_t sector, uint32_t within, uint8_t* out, size_t size) {
    if (sector > kLastRegularSector || within + size > c.sectorSize) return false;
    return ReadAt(c, (static_cast<uint64_t>(sector) + 1) * c.sectorSize + within, out, size);
}

// With 512-byte sectors one FAT sector holds 128 links, so the link of sector 300 is number 44, at
// byte 176, of fatSectors[2]. True means only that the link was read: `*next` may be an end
// marker, which callers have to test for.
bool NextSector(Compound& c, uint32_t sector, uint32_t* next) {
    if (!Step(c) || sector > kLastRegularSector) return false;
    const uint32_t perSector = c.sectorSize / 4;
    const uint32_t index = sector / perSector;
    if (index >= c.fatSectors.size()) return false;
    if (c.cachedFat != index) {
        c.fat.assign(c.sectorSize, 0);
        if (!ReadInSector(c, c.fatSectors[index], 0, c.fat.data(), c.fat.size())) return false;
        c.cachedFat = index;
    }
    *next = U32(c.fat.data() + (sector % perSector) * 4);
    return true;
}

// The sector `count` links along the chain that starts at `sector`.
bool Follow(Compound& c, uint32_t sector, uint64_t count, uint32_t* found) {
    // A count of 0 gives the start itself. A marker met midway makes the next NextSector fail; one
    // met at the last link is caught by the return.
    for (uint64_t i = 0; i < count; ++i)
        if (!NextSector(c, sector, &sector)) return false;
    *found = sector;
    return sector <= kLastRegularSector;
}

bool ReadHeader(Compound& c) {
    uint8_t header[512];
    if (!ReadAt(c, 0, header, sizeof header)) return false;
    for (size_t i = 0; i < sizeof kSignature; ++i)
        if (header[i] != kSignature[i]) return false;
    if (U16(header + 0x1C) != 0xFFFE) return false;
    const uint16_t sectorShift = U16(header + 0x1E);
    if (sectorShift != 9 && sectorShift != 12) return false;
    // Mini sectors of 64 bytes (1 << 6) and a cutoff of 4096 are the only values accepted, because
    // the rest of the code uses them as fixed.
    if (U16(header + 0x20) != 6 || U32(header + 0x38) != 4096) return false;
    c.sectorSize = 1u << sectorShift;
    c.firstDirectory = U32(header + 0x30);
    c.firstMiniFat = U32(header + 0x3C);
    // A FAT sector describes sectorSize/4 sectors: no file needs more of them.
    const uint64_t sectors = c.fileSize / c.sectorSize;
    const uint32_t fatCount = U32(header + 0x2C);
    // The bound keeps a damaged count from growing the list. A file of 1 MiB with 512-byte sectors
    // has 2048 sectors, so at most 2048 / 128 + 1 = 17 FAT sectors are accepted.
    if (fatCount == 0 || fatCount > sectors / (c.sectorSize / 4) + 1) return false;
    // The header has room for 109 FAT sector numbers, which end exactly at byte 512. Further ones
    // come from the chain of blocks read below.
    for (uint32_t i = 0; i < 109 && c.fatSectors.size() < fatCount; ++i) c.fatSectors.push_back(U32(header + 0x4C + 4 * i));
    uint32_t difat = U32(header + 0x44);
    std::vector<uint8_t> block(c.sectorSize);
    while (c.fatSectors.size() < fatCount) {
        if (!Step(c) || !ReadInSector(c, difat, 0, block.data(), block.size())) return false;
        // The last four bytes of a block link to the next block, which leaves 127 FAT sector
        // numbers in a 512-byte sector.
        const uint32_t perBlock = c.sectorSize / 4 - 1;
        for (uint32_t i = 0; i < perBlock && c.fatSectors.size() < fatCount; ++i)
            c.fatSectors.push_back(U32(block.data() + 4 * i));
        difat = U32(block.data() + 4 * perBlock);
    }
    return true;
}

bool ReadDirectory(Compound& c) {
    std::vector<uint8_t> block(c.sectorSize);
    uint32_t sector = c.firstDirectory;
    while (sector <= kLastRegularSector && c.entries.size() < kMostEntries) {
        if (!ReadInSector(c, sector, 0, block.data(), block.size())) return false;
        for (size_t at = 0; at + kEntrySize <= block.size() && c.entries.size() < kMostEntries; at += kEntrySize) {
            const uint8_t* raw = block.data() + at;
            Entry entry;
            const uint16_t nameBytes = U16(raw + 0x40);
            // The stored length includes the terminating zero and may be wrong, so the loop also
            // stops at a zero and after 31 letters. "Book" has length 10: four letters, then the
            // zero ends it.
            for (size_t i = 0; i + 1 < nameBytes && i < 62; i += 2) {
                const wchar_t letter = static_cast<wchar_t>(U16(raw + i));
                if (!letter) break;
                entry.name += letter;
            }
            entry.type = raw[0x42];
            entry.left = U32(raw + 0x44);
            entry.right = U32(raw + 0x48);
            entry.child = U32(raw + 0x4C);
            entry.start = U32(raw + 0x74);
            // In files with 512-byte sectors the upper half of the size field may hold leftovers,
            // so only the lower half counts.
            entry.size = c.sectorSize == 512 ? U32(raw + 0x78) : U64(raw + 0x78);
            c.entries.push_back(std::move(entry));
        }
        if (!NextSector(c, sector, &sector)) return false;
    }
    // RootStream and MiniStreamSector use entries[0] as the root without a check of their own, so
    // this has to hold before either is called.
    return !c.entries.empty() && c.entries[0].type == kRoot;
}

// Only a to z are folded, independent of locale. Both names must end together, so "Book" does not
// match "Books".
bool SameName(const std::wstring& name, const wchar_t* wanted) {
    size_t i = 0;
    for (; i < name.size() && wanted[i]; ++i) {
        wchar_t a = name[i], b = wanted[i];
        if (a >= L'a' && a <= L'z') a = static_cast<wchar_t>(a - 32);
        if (b >= L'a' && b <= L'z') b = static_cast<wchar_t>(b - 32);
        if (a != b) return false;
    }
    return i == name.size() && !wanted[i];
}

// The stream called `name` directly in the root storage, or null.
const Entry* RootStream(const Compound& c, const wchar_t* name) {
    // Visits the whole sibling tree instead of searching by order, so a badly sorted tree still
    // gives an answer. `seen` ends cycles, and storages are not descended into, so a stream of the
    // same name inside an embedded object is not taken for the document's own. The returned
    // pointer stays valid because `entries` no longer changes after ReadDirectory.
    std::vector<bool> seen(c.entries.size(), false);
    std::vector<uint32_t> pending = {c.entries[0].child};
    while (!pending.empty()) {
        const uint32_t index = pending.back();
        pending.pop_back();
        if (index >= c.entries.size() || seen[index]) continue;
        seen[index] = true;
        const Entry& entry = c.entries[index];
        if (entry.type == kStream && SameName(entry.name, name)) return &entry;
        if (entry.type != kStream && entry.type != kStorage) continue;
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return nullptr;
}

// The regular sector that holds byte `offset` of the mini stream.
bool MiniStreamSector(Compound& c, uint64_t offset, uint32_t* sector) {
    const uint64_t index = offset / c.sectorSize;
    if (index >= static_cast<uint64_t>(kMostSteps)) return false;
    if (c.miniStreamSectors.empty()) {
        if (c.entries[0].start > kLastRegularSector) return false;
        c.miniStreamSectors.push_back(c.entries[0].start);
    }
    // The list only grows from its last known sector, so later offsets do not walk the chain
    // again. Offset 1300 with 512-byte sectors needs index 2, the third sector.
    while (c.miniStreamSectors.size() <= index) {
        uint32_t next = 0;
        if (!NextSector(c, c.miniStreamSectors.back(), &next) || next > kLastRegularSector) return false;
        c.miniStreamSectors.push_back(next);
    }
    *sector = c.miniStreamSectors[index];
    return true;
}

// The mini FAT is itself a regular chain, walked from its head on each call. With 512-byte
// sectors, mini sector 200 has its link in the second mini FAT sector, at (200 - 128) * 4 = byte
// 288. As with NextSector, the link may be a marker.
bool NextMiniSector(Compound& c, uint32_t mini, uint32_t* next) {
    const uint32_t perSector = c.sectorSize / 4;
    uint32_t fatSector = 0;
    if (!Follow(c, c.firstMiniFat, mini / perSector, &fatSector)) return false;
    uint8_t raw[4];
    if (!ReadInSector(c, fatSector, (mini % perSector) * 4, raw, 4)) return false;
    *next = U32(raw);
    return true;
}

// Up to `most` bytes from the start of a stream.
std::vector<uint8_t> StreamStart(Compound& c, const Entry& entry, size_t most) {
    // The result is either all the wanted bytes or empty, not a partial read. It is shorter than
    // `most` when the stream is, so callers compare the size before they look at fixed offsets.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(entry.size, most));
    std::vector<uint8_t> bytes(wanted);
    size_t done = 0;
    uint32_t sector = entry.start;
    const bool mini = entry.size < c.miniCutoff;
    const uint32_t unit = mini ? c.miniSectorSize : c.sectorSize;
    while (done < wanted) {
        if (sector > kLastRegularSector || !Step(c)) return {};
        const size_t part = std::min<size_t>(unit, wanted - done);
        if (mini) {
            // Mini sector 10 starts at byte 640 of the mini stream: in its second 512-byte sector,
            // 128 bytes in.
            const uint64_t offset = static_cast<uint64_t>(sector) * c.miniSectorSize;
            uint32_t holder = 0;
            if (!MiniStreamSector(c, offset, &holder) ||
                !ReadInSector(c, holder, static_cast<uint32_t>(offset % c.sectorSize), bytes.data() + done, part))
                return {};
        } else if (!ReadInSector(c, sector, 0, bytes.data() + done, part)) {
            return {};
        }
        done += part;
        // The next link is read only while bytes are missing, so a damaged link after the last
        // needed sector does no harm.
        if (done < wanted && !(mini ? NextMiniSector(c, sector, &sector) : NextSector(c, sector, &sector))) return {};
    }
    return bytes;
}

bool WordEncrypted(Compound& c) {
    const Entry* stream = RootStream(c, L"WordDocument");
    if (!stream) return false;
    const std::vector<uint8_t> fib = StreamStart(c, *stream, 12);
    // wIdent, then the flags word whose bit 8 is fEncrypted.
    return fib.size() == 12 && U16(fib.data()) == 0xA5EC && (U16(fib.data() + 10) & 0x0100);
}

bool WorkbookEncrypted(Compound& c) {
    const Entry* stream = RootStream(c, L"Workbook");
    if (!stream) stream = RootStream(c, L"Book");
    if (!stream) return false;
    // FILEPASS follows the globals' BOF; the globals end with EOF.
    const std::vector<uint8_t> records = StreamStart(c, *stream, 64 * 1024);
    size_t at = 0;
    for (int count = 0; count < 1024 && at + 4 <= records.size(); ++count) {
        const uint16_t type = U16(records.data() + at);
        if (type == 0x002F) return true;
        if (type == 0x000A) break;
        // A record is a two-byte type, a two-byte length and the body: a first record with a
        // 16-byte body moves `at` from 0 to 20. Even an empty body advances by 4, so the loop
        // makes progress.
        at += 4 + U16(records.data() + at + 2);
    }
    return false;
}

bool PresentationEncrypted(Compound& c) {
    const Entry* stream = RootStream(c, L"Current User");
    if (!stream) return false;
    const std::vector<uint8_t> atom = StreamStart(c, *stream, 16);
    // The CurrentUserAtom's record type, then its header token.
    return atom.size() == 16 && U16(atom.data() + 2) == 0x0FF6 && U32(atom.data() + 12) == 0xF3D1C4DF;
}

}  // namespace

bool CompoundDocumentNeedsPassword(const ReadAtFunction& read, uint64_t fileSize) {
    Compound c;
    c.read = &read;
    c.fileSize = fileSize;
    // An empty callback is refused first, since calling it would throw.
    if (!read || !ReadHeader(c) || !ReadDirectory(c)) return false;
    if (RootStream(c, L"EncryptionInfo")) return true;
    return WordEncrypted(c) || WorkbookEncrypted(c) || PresentationEncrypted(c);
}

bool OfficeFileNeedsPassword(const wchar_t* path) {
    if (!path) return false;
    // Sharing read, write and delete lets the file be opened while another program has it open for
    // writing, provided that program shares reading.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool answer = false;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        // The callback uses the open handle, so it must not be called after CloseHandle. Comparing
        // `got` with `count` turns a short read into a failure.
        const ReadAtFunction read = [file](uint64_t offset, uint8_t* out, size_t count) {
            LARGE_INTEGER at{};
            at.QuadPart = static_cast<LONGLONG>(offset);
            DWORD got = 0;
            return count <= 0xFFFFFFFFu && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                   ReadFile(file, out, static_cast<DWORD>(count), &got, nullptr) && got == count;
        };
        answer = CompoundDocumentNeedsPassword(read, static_cast<uint64_t>(size.QuadPart));
    }
    CloseHandle(file);
    return answer;
}

/*
 * Checks a font file's bytes before the platform sees them, then draws a sample card with that
 * font. RenderFontSample reads the file once, runs the table and character-map checks, takes the
 * family name from the same bytes, registers the file privately and lets GDI find it by that name.
 * The parsers keep no state between calls, so only the order inside RenderFontSample puts the
 * checks ahead of the registration.
 */
#include "documents/fonts/font_preview.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/byte_reader.h"
#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "base/gdi.h"

namespace {

constexpr uint64_t kMaxFontFileBytes = 64ull << 20;
// More fonts than any real collection holds.
constexpr uint32_t kMaxCollectionFonts = 4096;
// Romanian capitals with diacritics, a middle dot and the digits; the escapes keep the text
// independent of the source encoding.
constexpr wchar_t kSampleLine[] = L"\u0102 \u00C2 \u00CE \u0218 \u021A  \u00B7  0123456789";

// The kind of name outweighs the rest: typographic family (16), then family (1), then full name.
// The bonuses for the Windows platform and US English add at most 40, less than the step of 100
// between kinds, so a plain name 16 (300) still beats a Windows English name 1 (240).
int NameScore(uint16_t nameId, uint16_t platform, uint16_t language) {
    int score = nameId == 16 ? 300 : nameId == 1 ? 200 : 100;
    if (platform == 3) score += 30;
    if (language == 1033) score += 10;
    return score;
}

std::wstring DecodeName(uint16_t platform, const uint8_t* text, size_t length) {
    std::wstring name;
    if (platform == 0 || platform == 3) {
        // These platforms store big-endian UTF-16. An odd last byte is ignored, and zero units are
        // dropped because they would end the name early wherever it is passed as a C string.
        for (size_t at = 0; at + 1 < length; at += 2) {
            const wchar_t unit = static_cast<wchar_t>((text[at] << 8) | text[at + 1]);
            if (unit != 0) name += unit;
        }
    } else if (platform == 1) {
        // The first call only measures, the second fills. The length comes from a 16-bit field, so
        // it fits an int. A platform handled by neither branch gives an empty name, which the
        // caller skips.
        const int count = MultiByteToWideChar(CP_MACCP, 0, reinterpret_cast<const char*>(text), static_cast<int>(length),
                                              nullptr, 0);
        if (count > 0) {
            name.resize(static_cast<size_t>(count));
            MultiByteToWideChar(CP_MACCP, 0, reinterpret_cast<const char*>(text), static_cast<int>(length), name.data(),
                                count);
        }
    }
    while (!name.empty() && iswspace(name.back())) name.pop_back();
    return name;
}

HFONT CardFont(const wchar_t* face, int height, int weight, DWORD quality) {
    // The negative height asks for the character height; a positive one would mean the cell
    // height, which includes internal leading.
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH | FF_DONTCARE, face);
}

void DrawCardText(HDC dc, const wchar_t* text, RECT box, HFONT font, COLORREF color, UINT format) {
    const ScopedSelectObject select(dc, font);
    SetTextColor(dc, color);
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in a
    // font name from turning into an underline.
    DrawTextW(dc, text, -1, &box, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void FillBox(HDC dc, const RECT& box, COLORREF color) {
    const ScopedBrush brush(CreateSolidBrush(color));
    FillRect(dc, &box, brush);
}

// Removes the private font resource however the drawing ends.
class PrivateFontResource {
public:
    explicit PrivateFontResource(const wchar_t* path)
        : path_(path), added_(AddFontResourceExW(path, FR_PRIVATE, nullptr) > 0) {}
    ~PrivateFontResource() {
        // Removal has to give the same path and flags as the registration did.
        if (added_) RemoveFontResourceExW(path_, FR_PRIVATE, nullptr);
    }
    // A copy would remove the same registration a second time.
    PrivateFontResource(const PrivateFontResource&) = delete;
    PrivateFontResource& operator=(const PrivateFontResource&) = delete;
    bool Added() const { return added_; }

private:
    // Borrowed, not copied: the string must outlive this object, since the destructor uses it
    // again.
    const wchar_t* path_;
    bool added_;
};

}  // namespace

std::wstring FontFamilyNameFromBytes(const uint8_t* data, size_t size) {
    const ByteReader reader(data, size);
    if (size <= 11) return {};
    // Every offset and count below comes from the file: sums are 64-bit and
    // each record is checked whole before it is read.
    uint64_t font = 0;
    const uint8_t* tag = reader.At(0, 4);
    // This tag marks a collection: the font count is at byte 8 and the offsets of its fonts start
    // at byte 12. Without the tag the single font starts at byte 0.
    if (tag && std::equal(tag, tag + 4, "ttcf")) {
        const auto count = reader.U32BE(8);
        const auto first = reader.U32BE(12);
        if (!count || !first || *count == 0) return {};
        font = *first;
    }
    const auto tableCount = reader.U16BE(font + 4);
    if (!tableCount) return {};
    uint64_t nameOffset = 0, nameLength = 0;
    bool found = false;
    for (uint32_t index = 0; index < *tableCount && !found; ++index) {
        // A 12-byte header precedes records of 16 bytes, so the third record of a plain font
        // starts at 12 + 32 = 44.
        const uint64_t record = font + 12 + 16ull * index;
        const uint8_t* entry = reader.At(record, 16);
        if (!entry) return {};
        if (std::equal(entry, entry + 4, "name")) {
            // Both reads lie within the 16 bytes just checked, so they are dereferenced without a
            // test. Table offsets count from the start of the file, also inside a collection.
            nameOffset = *reader.U32BE(record + 8);
            nameLength = *reader.U32BE(record + 12);
            found = true;
        }
    }
    // The name table's header is 6 bytes long; the two unchecked reads below depend on this test.
    if (!found || nameOffset == 0 || !reader.Has(nameOffset, nameLength) || nameLength <= 5) return {};
    const uint16_t recordCount = *reader.U16BE(nameOffset + 2);
    const uint64_t storage = nameOffset + *reader.U16BE(nameOffset + 4);
    std::wstring best;
    int bestScore = -1;
    for (uint32_t index = 0; index < recordCount; ++index) {
        const uint64_t record = nameOffset + 6 + 12ull * index;
        // A record list cut short does not discard the names already found.
        if (!reader.Has(record, 12)) break;
        const uint16_t platform = *reader.U16BE(record), language = *reader.U16BE(record + 4);
        const uint16_t nameId = *reader.U16BE(record + 6), length = *reader.U16BE(record + 8);
        const uint16_t offset = *reader.U16BE(record + 10);
        if ((nameId != 1 && nameId != 4 && nameId != 16) || length == 0) continue;
        const uint8_t* text = reader.At(storage + offset, length);
        if (!text) continue;
        const std::wstring name = DecodeName(platform, text, length);
        if (name.empty()) continue;
        const int score = NameScore(nameId, platform, language);
        // The strict comparison keeps the first of several names with equal scores.
        if (score > bestScore) {
            bestScore = score;
            best = name;
        }
    }
    return best;
}

bool FontTablesInsideFile(const uint8_t* data, size_t size) {
    const ByteReader reader(data, size);
    std::vector<uint64_t> fonts;
    const uint8_t* tag = reader.At(0, 4);
    if (!tag) return false;
    if (std::equal(tag, tag + 4, "ttcf")) {
        const auto count = reader.U32BE(8);
        // The count is limited before the loop, so a damaged header cannot make the list grow
        // without bound.
        if (!count || *count == 0 || *count > kMaxCollectionFonts) return false;
        for (uint32_t index = 0; index < *count; ++index) {
            const auto offset = reader.U32BE(12 + 4ull * index);
            if (!offset) return false;
            fonts.push_back(*offset);
        }
    } else {
        fonts.push_back(0);
    }
    for (const uint64_t font : fonts) {
        const auto tableCount = reader.U16BE(font + 4);
        if (!tableCount || *tableCount == 0) return false;
        for (uint32_t index = 0; index < *tableCount; ++index) {
            const uint64_t record = font + 12 + 16ull * index;
            if (!reader.Has(record, 16)) return false;
            // With 1100 bytes in the file, a table at 1000 of length 200 would end at 1200 and
            // fails the whole file.
            if (!reader.Has(*reader.U32BE(record + 8), *reader.U32BE(record + 12))) return false;
        }
    }
    return true;
}

namespace {

// The offsets of the fonts in the file: one for a plain font, each member's
// for a collection; empty when the collection header cannot be read.
std::vector<uint64_t> FontOffsets(const ByteReader& reader) {
    const uint8_t* tag = reader.At(0, 4);
    if (!tag) return {};
    if (!std::equal(tag, tag + 4, "ttcf")) return {0};
    const auto count = reader.U32BE(8);
    if (!count || *count == 0 || *count > kMaxCollectionFonts) return {};
    std::vector<uint64_t> fonts;
    for (uint32_t index = 0; index < *count; ++index) {
        const auto offset = reader.U32BE(12 + 4ull * index);
        // One unreadable offset empties the whole list, so the caller refuses the file instead of
        // checking only part of it.
        if (!offset) return {};
        fonts.push_back(*offset);
    }
    return fonts;
}

// Whether one character-map subtable at `at` holds together inside the table
// `[table, table + tableLength)`: its length field and the arrays it counts.
bool CharacterSubtableSound(const ByteReader& reader, uint64_t table, uint64_t tableLength, uint64_t at) {
    // The caller passes an `at` with at least 2 bytes left in the table, so this subtraction
    // cannot wrap.
    const uint64_t room = table + tableLength - at;
    const auto format = reader.U16BE(at);
    if (!format) return false;
    switch (*format) {
        case 0: {
            const auto length = reader.U16BE(at + 2);
            // 262 is a 6-byte header plus one glyph byte for each of 256 codes.
            return length && *length >= 262 && *length <= room;
        }
        case 4: {
            // The format stores twice the segment count, hence the test for an odd value and the
            // halving below.
            const auto length = reader.U16BE(at + 2), segmentsTwice = reader.U16BE(at + 6);
            if (!length || !segmentsTwice || *length > room || *segmentsTwice == 0 || *segmentsTwice % 2) return false;
            const uint64_t segments = *segmentsTwice / 2;
            // Fixed fields and the pad word take 16 bytes, and four arrays take 2 bytes per
            // segment each: 3 segments need 40 bytes.
            if (*length < 16 + 8 * segments) return false;
            // End codes, a pad word, start codes: each segment starts at or before its end.
            // A segment that maps through the glyph array finds all its entries
            // inside the subtable (the platform's loader drops the whole map
            // otherwise, and Wine's text drawing then reads through a null map).
            const uint64_t glyphArray = at + 16 + 8 * segments, tableEnd = at + *length;
            for (uint64_t segment = 0; segment < segments; ++segment) {
                const auto end = reader.U16BE(at + 14 + 2 * segment);
                const auto start = reader.U16BE(at + 16 + 2 * segments + 2 * segment);
                // With 2 segments the end codes start at 14, start codes at 20, deltas at 24,
                // these range offsets at 28 and the glyph array at 32. The deltas are not checked.
                const uint64_t rangeAt = at + 16 + 6 * segments + 2 * segment;
                const auto range = reader.U16BE(rangeAt);
                if (!end || !start || !range || *start > *end) return false;
                // A zero offset means the glyph follows from the delta alone, with no array entry
                // to check. An offset of 0xFFFF and a last segment starting at 0xFFFF are also let
                // through.
                if (*range == 0 || *range == 0xFFFF || (segment + 1 == segments && *start == 0xFFFF)) continue;
                // A range offset counts from its own position. In the 2-segment layout, an offset
                // of 4 in the first segment leads to 28 + 4 = 32, the first glyph entry; codes
                // 0x41 to 0x43 then need 6 bytes, up to 38.
                const uint64_t first = rangeAt + *range;
                if (first < glyphArray || first + 2ull * (*end - *start + 1) > tableEnd) return false;
            }
            return true;
        }
        case 6: {
            const auto length = reader.U16BE(at + 2), entries = reader.U16BE(at + 8);
            // The header takes 10 bytes and each entry 2.
            return length && entries && *length <= room && *length >= 10 + 2ull * *entries;
        }
        case 12: {
            const auto length = reader.U32BE(at + 4), groups = reader.U32BE(at + 12);
            // The length must be known to reach 16 before 16 is subtracted, or the unsigned result
            // would wrap. Dividing avoids multiplying a group count from the file: a length of 40
            // leaves room for 24 / 12 = 2 groups.
            if (!length || !groups || *length > room || *length < 16 || (*length - 16) / 12 < *groups) return false;
            for (uint64_t group = 0; group < *groups; ++group) {
                const auto start = reader.U32BE(at + 16 + 12 * group), end = reader.U32BE(at + 20 + 12 * group);
                // Only the order inside a group is checked, not the order of the groups.
                if (!start || !end || *start > *end) return false;
            }
            return true;
        }
        default:
            // An unlisted format does not fail the font by itself; the caller goes on to the next
            // subtable.
            return false;
    }
}

bool FontHasCharacterMap(const ByteReader& reader, uint64_t font) {
    const auto tableCount = reader.U16BE(font + 4);
    if (!tableCount) return false;
    for (uint32_t index = 0; index < *tableCount; ++index) {
        const uint64_t record = font + 12 + 16ull * index;
        const uint8_t* entry = reader.At(record, 16);
        if (!entry) return false;
        if (!std::equal(entry, entry + 4, "cmap")) continue;
        const uint64_t table = *reader.U32BE(record + 8), length = *reader.U32BE(record + 12);
        if (!reader.Has(table, length) || length < 4) return false;
        const uint16_t version = *reader.U16BE(table), subtables = *reader.U16BE(table + 2);
        if (version != 0 || 4 + 8ull * subtables > length) return false;
        for (uint32_t subtable = 0; subtable < subtables; ++subtable) {
            // The first 4 bytes of the 8-byte record, its platform and encoding, are skipped: a
            // sound subtable counts whatever it is meant for.
            const uint64_t offset = *reader.U32BE(table + 4 + 8ull * subtable + 4);
            // The offset counts from the start of the table. Requiring 2 bytes after it keeps the
            // format field inside the table.
            if (offset >= 4 && offset + 2 <= length && CharacterSubtableSound(reader, table, length, table + offset))
                return true;
        }
        // The first character-map table decides; a later record with the same tag is not tried.
        return false;
    }
    return false;
}

}  // namespace

bool FontCharacterMapsUsable(const uint8_t* data, size_t size) {
    const ByteReader reader(data, size);
    const std::vector<uint64_t> fonts = FontOffsets(reader);
    // Without this test an unreadable collection would pass, because the loop below would have
    // nothing to refuse.
    if (fonts.empty()) return false;
    for (const uint64_t font : fonts)
        if (!FontHasCharacterMap(reader, font)) return false;
    return true;
}

std::wstring FontNameFromFileName(const wchar_t* path) {
    if (!path) return L"Font";
    std::wstring name = PathFindFileNameW(path);
    // "Arial.Bold.ttf" gives "Arial", while ".ttf" leaves nothing and falls back to "Font". A name
    // without a dot is kept whole.
    name = name.substr(0, name.find(L'.'));
    return name.empty() ? L"Font" : name;
}

namespace {

std::wstring FamilyNameOr(const wchar_t* path, const FileBytes& bytes) {
    std::wstring name = FontFamilyNameFromBytes(bytes.Bytes(), bytes.size);
    return name.empty() ? FontNameFromFileName(path) : name;
}

}  // namespace

std::wstring ReadFontFamilyName(const wchar_t* path) {
    FileBytes bytes;
    // A null path, an unreadable file and one over the size limit all still get a name, since the
    // fallback accepts null.
    if (!path || !ReadWholeFile(path, bytes, kMaxFontFileBytes)) return FontNameFromFileName(path);
    return FamilyNameOr(path, bytes);
}

std::wstring FaceNameFor(const std::wstring& name) {
    size_t length = std::min<size_t>(name.size(), LF_FACESIZE - 1);
    // Applies only when the name was really cut: if unit 31 of a 40-unit name is a high surrogate,
    // its other half is gone, so 30 units are kept.
    if (length > 0 && length < name.size() && IS_HIGH_SURROGATE(name[length - 1])) --length;
    return name.substr(0, length);
}

HBITMAP RenderFontSample(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (!path || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    const int W = maxWidth, H = maxHeight;
    // The platform's font loader sees only files whose every table lies
    // inside the file; the bytes read for that also give the family name.
    // Wine's text drawing reads through a null character map when the loader
    // kept none of the font's, and ends the process: a font must also bring
    // one sound character map of its own.
    FileBytes bytes;
    if (!ReadWholeFile(path, bytes, kMaxFontFileBytes) || !FontTablesInsideFile(bytes.Bytes(), bytes.size) ||
        !FontCharacterMapsUsable(bytes.Bytes(), bytes.size))
        return nullptr;
    const std::wstring name = FamilyNameOr(path, bytes);
    // Must precede the font creation below, which knows the font only by face name. Being declared
    // first, it is also destroyed after the fonts that use it.
    const PrivateFontResource resource(path);
    if (!resource.Added()) return nullptr;
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(W, H, &bits));
    if (!bitmap) return nullptr;
    {
        const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
        if (!dc) return nullptr;
        // Declared after the DC and therefore destroyed before it.
        const ScopedSelectObject selectBitmap(dc, bitmap);
        SetBkMode(dc, TRANSPARENT);
        FillBox(dc, {0, 0, W, H}, RGB(248, 247, 251));
        // The bar is never thinner than 4 pixels: a height of 179 gives 4, and 360 gives 10.
        const int barHeight = H / 36 < 5 ? 4 : H / 36;
        FillBox(dc, {0, 0, W, barHeight}, RGB(103, 80, 164));
        const std::wstring face = FaceNameFor(name);
        const ScopedFont title(CardFont(L"Segoe UI", std::max(12, H / 13), FW_SEMIBOLD, CLEARTYPE_QUALITY));
        // GDI substitutes another font for a face it cannot match instead of failing, so a wrong
        // family name would show up only as a wrong sample.
        const ScopedFont large(CardFont(face.c_str(), std::max(28, H * 43 / 100), FW_NORMAL, ANTIALIASED_QUALITY));
        const ScopedFont sample(CardFont(face.c_str(), std::max(11, H / 10), FW_NORMAL, ANTIALIASED_QUALITY));
        // The title shows the full name in a system font, so it stays readable for symbol fonts;
        // only the face lookup uses the shortened name.
        DrawCardText(dc, name.c_str(), {W / 12, H / 18, W - W / 12, H / 5}, title, RGB(72, 68, 79),
                     DT_LEFT | DT_END_ELLIPSIS);
        DrawCardText(dc, L"Aa", {W / 20, H / 6, W - W / 20, H * 3 / 4}, large, RGB(39, 35, 43), DT_CENTER);
        DrawCardText(dc, kSampleLine, {W / 16, H * 3 / 4, W - W / 16, H - H / 14}, sample, RGB(88, 83, 96),
                     DT_CENTER | DT_END_ELLIPSIS);
    }
    // GDI may batch its drawing; it has to reach the bitmap before the pixels are changed
    // directly.
    GdiFlush();
    // GDI drawing does not maintain the alpha byte, so every pixel is made opaque afterwards. The
    // cast keeps the product from overflowing an int.
    for (size_t pixel = 0; pixel < static_cast<size_t>(W) * H; ++pixel) bits[pixel * 4 + 3] = 255;
    if (width) *width = W;
    if (height) *height = H;
    // Ownership passes to the caller; the early returns above leave the bitmap to its wrapper.
    return bitmap.Release();
}

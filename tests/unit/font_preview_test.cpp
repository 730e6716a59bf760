/*
 * Tests reading a font's family name, checking its tables and drawing its sample card. Small fonts
 * are assembled in memory from tables, then damaged at chosen offsets or at random, and handed to
 * the readers as exact-size buffers. The fixture's tests work on copies of installed fonts in a
 * scratch folder, since drawing needs real outlines. Two checks decide which fonts may reach the
 * system loader: one that tables lie inside the file, the other that the character maps are
 * usable.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "documents/fonts/font_preview.h"
#include "tests/support/font_files.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

std::wstring FamilyOf(const std::string& bytes) {
    // An exact-size copy: a read past the end is a read past the heap block.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return FontFamilyNameFromBytes(copy.data(), copy.size());
}

// The 54 zero bytes stand in for a 'head' table of the standard size. It comes first so that
// 'name' is the second directory record, the position the tests below rely on when they patch
// offsets.
std::string FontWithNames(const std::vector<NameRecord>& records) {
    return Sfnt({{"head", std::string(54, '\0')}, {"name", NameTable(records)}});
}

// Writes the most significant byte first, as font files store numbers: 0xFFFFFFF0 becomes FF FF FF
// F0. The four bytes from `at` must already exist, because the string is not extended.
void PutBE32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The fields are platform 3 (Windows), encoding 1, language 1033 (US English) and name ID 1
// (family), followed by the text in the byte order of the file.
const NameRecord kFamily{3, 1, 1033, 1, Utf16Be("Family")};

}  // namespace

TEST(FontFamilyName, TheBestScoredRecordWins) {
    struct Case {
        // Each case holds competing records, and the expected family shows which one wins. Name ID
        // 16 is the typographic family, 1 the family and 4 the full name. Byte 0x8E is an accented
        // e in Mac Roman. The zero-unit case passes its length of 6 explicitly, because the
        // embedded zeros would otherwise end the literal; its units are A, 0 and B. An unreadable
        // or blank record drops out before scoring, so a lower-ranked one can still win.
        const char* name;
        std::vector<NameRecord> records;
        std::wstring family;
    } cases[] = {
        {"typographic family over family and full name",
         {{3, 1, 1033, 4, Utf16Be("Full")}, kFamily, {3, 1, 1033, 16, Utf16Be("Typographic")}}, L"Typographic"},
        {"Windows over Macintosh", {{1, 0, 0, 1, "Mac"}, {3, 1, 1031, 1, Utf16Be("Win")}}, L"Win"},
        {"US English over another language", {{3, 1, 1031, 1, Utf16Be("German")}, kFamily}, L"Family"},
        {"the first of equal scores", {kFamily, {3, 1, 1033, 1, Utf16Be("Second")}}, L"Family"},
        {"a Macintosh-only table in Mac Roman", {{1, 0, 0, 1, "Caf\x8E Sans"}}, L"Caf\u00E9 Sans"},
        {"Unicode platform, zero units skipped", {{0, 3, 0, 1, std::string("\0A\0\0\0B", 6)}}, L"AB"},
        {"trailing white space is trimmed", {{3, 1, 1033, 16, Utf16Be("Trim \t ")}}, L"Trim"},
        {"blank names do not compete", {{3, 1, 1033, 16, Utf16Be("   ")}, kFamily}, L"Family"},
        {"other name IDs and platforms are ignored",
         {{3, 1, 1033, 2, Utf16Be("Bold")}, {2, 0, 0, 1, "ISO"}, {3, 1, 1033, 4, Utf16Be("Full")}}, L"Full"},
        {"a one-byte UTF-16 name gives nothing", {{3, 1, 1033, 16, "A"}, {1, 0, 0, 4, "Mac Full"}}, L"Mac Full"},
        {"no usable record", {{3, 1, 1033, 6, Utf16Be("PostScript")}}, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(FamilyOf(FontWithNames(c.records)), c.family) << c.name;
}

TEST(FontFamilyName, HostileTablesFallBackWithoutReadingPastTheFile) {
    const std::string good = FontWithNames({kFamily});
    // A 12-byte file header is followed by 16-byte records, so this is where the record of 'name'
    // begins. Inside a record the tag is at 0, the table's offset at 8 and its length at 12.
    const size_t nameRecord = 12 + 16;  // the second table record
    // Takes a fresh copy of the good font for each change, so the damage of one case does not
    // carry over to the next.
    auto with = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    std::string collection = Collection({good});
    // An offset or length near 2^32 tests the bounds arithmetic: with a length of 0xFFFFFFFF, a
    // 32-bit sum of offset and length wraps to offset - 1 and would look as if it lay inside the
    // file. The sum must be made wider, or the length compared with what remains after the offset.
    // The table count sits in bytes 4 and 5, and cutting that case to 28 bytes leaves room for one
    // record.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a collection's first font at 0xFFFFFFF0", with([](std::string&) {}).replace(0, 0, "")},
        {"a table count of 0xFFFF with a short directory",
         with([](std::string& b) { b[4] = b[5] = '\xFF'; }).substr(0, 12 + 16)},
        {"the name table past the end", with([&](std::string& b) { PutBE32(b, nameRecord + 8, 0xFFFFFFF0); })},
        {"a name length that wraps in 32 bits",
         with([&](std::string& b) { PutBE32(b, nameRecord + 12, 0xFFFFFFFF); })},
        {"a name table at offset 0", with([&](std::string& b) { PutBE32(b, nameRecord + 8, 0); })},
        {"a name table of 5 bytes", with([&](std::string& b) { PutBE32(b, nameRecord + 12, 5); })},
        {"no name table", with([&](std::string& b) { b[nameRecord] = 'x'; })},
        {"a name record count past the table", good.substr(0, good.size() - 12 - 12)},
        {"a string offset past the end", with([&](std::string& b) { b[b.size() - 12 - 3] = '\x7F'; })},
        {"a file of 11 bytes", good.substr(0, 11)},
        {"a collection of no fonts", with([](std::string&) {})},
    };
    // The two collection cases are filled in here because `with` starts from a single font. The
    // indices 0 and 10 are positions in the list above, so inserting or moving a case means
    // changing them too. In a collection header the font count is at byte 8 and the first font's
    // offset at byte 12.
    cases[0].bytes = collection;
    PutBE32(cases[0].bytes, 12, 0xFFFFFFF0);
    cases[10].bytes = collection;
    PutBE32(cases[10].bytes, 8, 0);
    for (const Case& c : cases) EXPECT_EQ(FamilyOf(c.bytes), L"") << c.name;
    // Without this check the two collection cases could pass merely because collections were not
    // understood.
    EXPECT_EQ(FamilyOf(collection), L"Family") << "the unchanged collection is read";
}

TEST(FontFamilyName, MutatedFontsNeverCrashTheReader) {
    const std::string seeds[] = {
        FontWithNames({kFamily, {1, 0, 0, 16, "Mac Typographic"}, {0, 3, 0, 4, Utf16Be("Unicode")}}),
        Collection({FontWithNames({kFamily}), FontWithNames({{3, 1, 1033, 16, Utf16Be("Second")}})}),
    };
    // A fixed seed makes each run produce the same mutations, so a failure can be repeated. The
    // multiplication wraps at 64 bits by design, and the upper bits are used because the low bits
    // of such a generator repeat quickly.
    uint64_t state = 15;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    // Values at the edges of 8, 16 and 32 bits, plus 12 and 16, the sizes of the file header and
    // of a directory record.
    static constexpr uint32_t kValues[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0, 12, 16};
    int named = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = seeds[round % 2];
        // The condition draws a new number at each check, so there are one to three changes. The
        // first always happens, the second goes ahead when the draw modulo 3 is 1 or 2, and a
        // third needs a 2.
        for (int change = 0; change < 1 + static_cast<int>(next() % 3); ++change) {
            const size_t at = next() % bytes.size();
            if (next() % 2) {
                bytes[at] = static_cast<char>(next());
            } else if (at + 4 <= bytes.size()) {
                PutBE32(bytes, at, kValues[next() % 10]);
            } else {
                // This is reached only when fewer than four bytes remain from `at`, so a cut
                // removes at most three bytes. Three changes take at most nine, which keeps the
                // string from becoming empty and the modulo above valid.
                bytes.resize(at);
            }
        }
        named += !FamilyOf(bytes).empty();
    }
    // The lower bound guards the test itself: if the reader rejected nearly everything, the rounds
    // would exercise little beyond its first checks.
    EXPECT_GT(named, 100) << "most mutations still leave a readable name";
}

TEST(FontFamilyName, FileNamesAndFaceNames) {
    // The name ends at the first dot, so "My.Font.Bold.ttf" gives "My". For ".hidden.ttf" nothing
    // is left before that dot, and the fallback "Font" is used.
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } files[] = {{L"C:\\fonts\\My.Font.Bold.ttf", L"My"}, {L"C:\\fonts\\.hidden.ttf", L"Font"},
                 {L"C:\\fonts\\Plain", L"Plain"}, {L"Sans.otf", L"Sans"}};
    for (const auto& file : files) EXPECT_EQ(FontNameFromFileName(file.path), file.name) << Narrow(file.path);

    // A LOGFONTW face name has 32 units including the terminator, which leaves 31 for text.
    const std::wstring forty(40, L'x');
    EXPECT_EQ(FaceNameFor(forty), std::wstring(31, L'x'));
    EXPECT_EQ(FaceNameFor(L"Short"), L"Short");
    // The high half of the pair is unit 31 and the low half is unit 32. Cutting at 31 would keep
    // half a character, so the result is one unit shorter.
    const std::wstring surrogate = std::wstring(30, L'x') + L"\xD83D\xDE00" + L"tail";
    EXPECT_EQ(FaceNameFor(surrogate), std::wstring(30, L'x')) << "no half pair";
}

// Asks GDI whether this process can see a font family, which is how the tests notice a private
// font that was not removed. The name must fit into 31 characters.
bool FamilyIsListed(const wchar_t* family) {
    LOGFONTW wanted{};
    // With this character set the enumeration is not narrowed to one script, so a family is found
    // whichever ones it covers.
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(wanted.lfFaceName, family);
    HDC screen = GetDC(nullptr);
    bool listed = false;
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // Returning 0 ends the enumeration, since one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&listed), 0);
    ReleaseDC(nullptr, screen);
    return listed;
}

class FontFiles : public ::testing::Test {
protected:
    // Copies an installed font into the scratch folder under a name the test chooses, so it can be
    // altered freely. A missing font is reported through EXPECT, because ASSERT cannot be used in
    // a function that returns a value; the path is then still returned.
    std::wstring Copy(const wchar_t* system, const wchar_t* name) {
        const std::wstring path = folder / name;
        const std::string bytes = ReadFileBytes(SystemFont(system));
        EXPECT_FALSE(bytes.empty()) << Narrow(system) << " (tools/setup.sh installs it)";
        WriteFileBytes(path, bytes);
        return path;
    }
    ScratchFolder folder;
};

TEST_F(FontFiles, RealFontsAreTitledByTheirFamily) {
    const struct {
        const wchar_t* font;
        const wchar_t* family;
    } fonts[] = {
        {L"dejavu/DejaVuSans-ExtraLight.ttf", L"DejaVu Sans"},  // family "DejaVu Sans Light"
        {L"dejavu/DejaVuSansMono.ttf", L"DejaVu Sans Mono"},
        {L"liberation2/LiberationSerif-Italic.ttf", L"Liberation Serif"},
    };
    for (const auto& font : fonts) {
        // The copies share the neutral name font.ttf, so a title taken from the file name could
        // not pass for the family.
        const std::wstring path = Copy(font.font, L"font.ttf");
        EXPECT_EQ(ReadFontFamilyName(path.c_str()), font.family) << Narrow(font.font);
    }
    const std::wstring collection = folder / L"pair.ttc";
    WriteFileBytes(collection, Collection({ReadFileBytes(SystemFont(L"liberation2/LiberationMono-Regular.ttf")),
                                           ReadFileBytes(SystemFont(L"dejavu/DejaVuSerif.ttf"))}));
    EXPECT_EQ(ReadFontFamilyName(collection.c_str()), L"Liberation Mono") << "the first font of a collection";

    const std::wstring unnamed = folder / L"My.Font.Bold.ttf";
    std::string bytes = ReadFileBytes(SystemFont(L"dejavu/DejaVuSansMono.ttf"));
    const size_t tag = bytes.find("name");
    // The search covers the whole file, and the same four letters could also occur in table data.
    // A position below 12 + 16 * 40 = 652 lies in the range of a directory of up to 40 tables; a
    // failed search returns a huge value and stops the test as well.
    ASSERT_LT(tag, size_t{12 + 16 * 40});
    // Under another tag the name table is not found, so the title falls back to the file name.
    bytes[tag] = 'x';
    WriteFileBytes(unnamed, bytes);
    EXPECT_EQ(ReadFontFamilyName(unnamed.c_str()), L"My");
    WriteFileBytes(unnamed, "");
    EXPECT_EQ(ReadFontFamilyName(unnamed.c_str()), L"My") << "an empty file";
}

TEST_F(FontFiles, CardGeometryColoursAndNoFontLeftBehind) {
    // A real font renamed in place (same length), so that no installed font shares its family.
    const std::wstring path = folder / L"card.ttf";
    std::string bytes = ReadFileBytes(SystemFont(L"dejavu/DejaVuSansMono.ttf"));
    // The names are stored both as single bytes and as UTF-16, so both forms are replaced. Old and
    // new text have 16 characters each, which keeps the table offsets and lengths valid. The
    // search can resume at the same position because the new name does not contain the old one.
    for (const auto& [from, to] : {std::pair{std::string("DejaVu Sans Mono"), std::string("Quorva Card Test")},
                                   std::pair{Utf16Be("DejaVu Sans Mono"), Utf16Be("Quorva Card Test")}})
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) bytes.replace(at, from.size(), to);
    WriteFileBytes(path, bytes);
    ASSERT_EQ(ReadFontFamilyName(path.c_str()), L"Quorva Card Test");
    // Establishes before drawing that the family is unknown, otherwise the same check after
    // drawing would prove nothing.
    EXPECT_FALSE(FamilyIsListed(L"Quorva Card Test"));
    for (const SIZE box : {SIZE{128, 128}, SIZE{720, 360}}) {
        Rendered card;
        card.Take(RenderFontSample(path.c_str(), box.cx, box.cy, &card.width, &card.height));
        ASSERT_NE(card.bitmap, nullptr);
        const int W = box.cx, H = box.cy;
        EXPECT_EQ(card.width, W);
        EXPECT_EQ(card.height, H);
        // The bar is a thirty-sixth of the height but at least 4 pixels: a height of 128 gives 3
        // and is raised to 4, while 360 gives 10.
        const int bar = H / 36 < 5 ? 4 : H / 36;
        const COLORREF accent = RGB(103, 80, 164), background = RGB(248, 247, 251);
        // The samples lie on both sides of the bar's lower edge: row bar - 1 still has the accent
        // colour and row bar is already background.
        EXPECT_EQ(card.At(0, 0), accent);
        EXPECT_EQ(card.At(W - 1, bar - 1), accent);
        EXPECT_EQ(card.At(W / 2, bar), background);
        EXPECT_EQ(card.At(0, H - 1), background);
        EXPECT_EQ(card.At(W - 1, H / 2), background);
        int opaque = 0, dark = 0, titleInk = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                opaque += card.pixels.At(x, y)[3] == 255;
                // The background's green value is 247, so a value below 120 means ink. At 128 by
                // 128 this covers x from 6 to 121 and y from 21 to 95, and more than 81 dark
                // pixels are required below.
                if (x >= W / 20 && x < W - W / 20 && y >= H / 6 && y < H * 3 / 4) dark += GetGValue(card.At(x, y)) < 120;
                // The strip starts at H / 18, below the accent bar, whose green value of 80 would
                // otherwise count as title ink. At height 128 it covers rows 7 to 24. The limit of
                // 200 also accepts the paler edges of smoothed letters.
                if (x >= W / 12 && y >= H / 18 && y < H / 5) titleInk += GetGValue(card.At(x, y)) < 200;
            }
        EXPECT_EQ(opaque, W * H);
        EXPECT_GT(dark, W * H / 200) << "\"Aa\" is drawn";
        EXPECT_GT(titleInk, 10) << "the title is drawn";
    }
    EXPECT_FALSE(FamilyIsListed(L"Quorva Card Test")) << "the card's private font was removed";
    // Loads the font on purpose to show that FamilyIsListed can report it; without this, the
    // passing check above might only mean that the function finds nothing.
    ASSERT_GT(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 0);
    EXPECT_TRUE(FamilyIsListed(L"Quorva Card Test")) << "the check sees a font left behind";
    EXPECT_TRUE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
    EXPECT_FALSE(FamilyIsListed(L"Quorva Card Test"));

    // A zero width yields no bitmap, and the size outputs may be null.
    EXPECT_EQ(RenderFontSample(path.c_str(), 0, 128, nullptr, nullptr), nullptr);
    const std::wstring junk = folder / L"junk.ttf";
    WriteFileBytes(junk, std::string(4000, 'j'));
    EXPECT_EQ(RenderFontSample(junk.c_str(), 128, 128, nullptr, nullptr), nullptr) << "Windows cannot load it";
}

// Covers the bounds check on its own. The good font here has no character map and still passes,
// because that is the subject of the separate check further down.
TEST(FontTables, OnlyFontsWhoseTablesLieInsideTheFileReachTheLoader) {
    const std::string good = FontWithNames({kFamily});
    auto with = [&](std::string bytes, size_t at, uint32_t value) {
        PutBE32(bytes, at, value);
        return bytes;
    };
    const size_t nameRecord = 12 + 16;  // the second table record
    // Setting the 32 bits at byte 4 to zero clears the table count. A cut to 20 bytes ends inside
    // the first directory record. The claim of 2^31 fonts is chosen for its overflow: at 4 bytes
    // per offset the size is 2^33, which is 0 in 32 bits and would pass a careless comparison.
    struct Case {
        const char* name;
        std::string bytes;
        bool inside;
    } cases[] = {
        {"a whole font", good, true},
        {"a collection of two", Collection({good, good}), true},
        {"a table offset past the end", with(good, nameRecord + 8, 0xFFFFFFF0u), false},
        {"a table length past the end", with(good, nameRecord + 12, 0x7FFFFFFFu), false},
        {"a directory cut short", good.substr(0, 20), false},
        {"no tables", with(good, 4, 0), false},
        {"a collection font past the end", with(Collection({good}), 12, 0xFFFFFF00u), false},
        {"a collection claiming 2^31 fonts", with(Collection({good}), 8, 0x80000000u), false},
        {"three bytes", "abc", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> copy(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(FontTablesInsideFile(copy.data(), copy.size()), c.inside) << c.name;
    }
}

namespace {

// Keeps the low 16 bits and drops the rest, so a builder can pass a changed or oversized count and
// get a wrapped field instead of an error.
std::string Be16(uint32_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }
std::string Be32(uint32_t value) { return Be16(value >> 16) + Be16(value & 0xFFFF); }

// A format 4 subtable over the segments (start, end), each mapped by delta 0.
std::string Format4(const std::vector<std::pair<uint16_t, uint16_t>>& segments, int lengthChange = 0,
                    int segmentsTwiceChange = 0) {
    const uint32_t count = static_cast<uint32_t>(segments.size());
    std::string body;
    for (const auto& segment : segments) body += Be16(segment.second);
    // The format puts two zero bytes between the list of end codes and the list of start codes.
    body += Be16(0);
    for (const auto& segment : segments) body += Be16(segment.first);
    body += std::string(4 * count, '\0');  // deltas and range offsets
    // The header has seven 16-bit fields, 14 bytes in all. One segment adds 8 bytes and the
    // padding 2, so the length is 24. The two change parameters alter the stated length and
    // doubled segment count without touching the data, which is how a test makes the header
    // disagree with its body.
    const uint32_t length = 14 + static_cast<uint32_t>(body.size());
    return Be16(4) + Be16(length + lengthChange) + Be16(0) + Be16(2 * count + segmentsTwiceChange) + Be16(0) +
           Be16(0) + Be16(0) + body;
}

// Format 4 with the characters 0x20…0x22 mapped through a glyph array of
// three entries, `rangeOffset` bytes from the segment's own offset field (4
// finds the array right after the field list), and the closing 0xFFFF segment.
std::string Format4WithGlyphArray(uint16_t rangeOffset) {
    // The range offset counts from its own field, at body byte 14. With 4 the first glyph is read
    // at byte 18, and character 0x22 reads the last one at byte 22 of a 24-byte body. With 2 the
    // reading starts in the closing segment's offset field, and with 32 it starts at byte 46, past
    // the end.
    const std::string body = Be16(0x22) + Be16(0xFFFF) + Be16(0) + Be16(0x20) + Be16(0xFFFF) + Be16(0) + Be16(1) +
                             Be16(rangeOffset) + Be16(0) + Be16(5) + Be16(6) + Be16(7);
    return Be16(4) + Be16(14 + static_cast<uint16_t>(body.size())) + Be16(0) + Be16(4) + Be16(0) + Be16(0) + Be16(0) + body;
}

// The header takes 16 bytes and a group 12, so three groups give a length of 52. The claimed count
// is separate from the number written, which lets a test announce groups that are not there.
std::string Format12(uint32_t groups, uint32_t claimed) {
    std::string body;
    for (uint32_t group = 0; group < groups; ++group) body += Be32(0x20 + group) + Be32(0x30 + group) + Be32(1);
    return Be16(12) + Be16(0) + Be32(16 + static_cast<uint32_t>(body.size())) + Be32(0) + Be32(claimed) + body;
}

// A 'cmap' table of (platform, encoding, subtable) records, subtables in order.
std::string Cmap(const std::vector<std::pair<uint32_t, std::string>>& subtables, uint16_t version = 0,
                 uint32_t offsetChange = 0) {
    std::string records, data;
    // Subtable offsets count from the start of the 'cmap' table. The header takes 4 bytes and a
    // record 8, so with two subtables the first begins at 20.
    const uint32_t start = 4 + 8 * static_cast<uint32_t>(subtables.size());
    for (const auto& [platformEncoding, subtable] : subtables) {
        // The running size of `data` is read before this subtable is appended, which makes it the
        // subtable's own start. Platform and encoding share one number, the platform in the upper
        // 16 bits.
        records += Be32(platformEncoding) + Be32(start + static_cast<uint32_t>(data.size()) + offsetChange);
        data += subtable;
    }
    return Be16(version) + Be16(static_cast<uint16_t>(subtables.size())) + records + data;
}

std::string FontWithCmap(const std::string& cmap) {
    return Sfnt({{"cmap", cmap}, {"head", std::string(54, '\0')}, {"name", NameTable({kFamily})}});
}

}  // namespace

// Wine ends the process drawing with a font whose every character map its
// loader refused: such fonts never reach it.
TEST(FontTables, OnlyFontsWithASoundCharacterMapReachTheLoader) {
    // The upper half is the platform and the lower half the encoding: 0x0003000A is Windows
    // platform 3 with encoding 10.
    constexpr uint32_t kWindowsUnicode = 0x00030001, kMacRoman = 0x00010000, kUnicodeFull = 0x0003000A;
    const std::string format4 = Format4({{0x20, 0x7E}, {0xFFFF, 0xFFFF}});
    const std::string real = ReadFileBytes(SystemFont(L"dejavu/DejaVuSansMono.ttf"));
    // An empty string here would make the real-font cases fail for the wrong reason, so the test
    // stops at once.
    ASSERT_FALSE(real.empty());
    // An unknown format is tolerated beside a sound subtable, whereas a collection is refused as
    // soon as one of its fonts has no map. The stated sizes show what breaks: format 0 needs 6 +
    // 256 = 262 bytes but has 104 in the short case. Raising a one-segment format 4 from 24 to 26
    // bytes runs past the table. Adding 1 to its doubled count gives the odd value 3, and adding
    // 0xFFFC claims 32767 segments.
    struct Case {
        const char* name;
        std::string bytes;
        bool usable;
    } cases[] = {
        {"a real font", real, true},
        {"a collection of real fonts", Collection({real, ReadFileBytes(SystemFont(L"liberation2/LiberationMono-Regular.ttf"))}), true},
        {"format 4", FontWithCmap(Cmap({{kWindowsUnicode, format4}})), true},
        {"format 0 for the Mac", FontWithCmap(Cmap({{kMacRoman, Be16(0) + Be16(262) + Be16(0) + std::string(256, '\1')}})), true},
        {"format 6", FontWithCmap(Cmap({{kMacRoman, Be16(6) + Be16(14) + Be16(0) + Be16(0x41) + Be16(2) + Be16(1) + Be16(2)}})), true},
        {"format 12", FontWithCmap(Cmap({{kUnicodeFull, Format12(3, 3)}})), true},
        {"an unknown format beside a sound one", FontWithCmap(Cmap({{kWindowsUnicode, Be16(99) + Be16(8) + Be32(0)}, {kWindowsUnicode, format4}})), true},
        {"no character map", FontWithNames({kFamily}), false},
        {"no subtables", FontWithCmap(Cmap({})), false},
        {"version 1", FontWithCmap(Cmap({{kWindowsUnicode, format4}}, 1)), false},
        {"a subtable past the table", FontWithCmap(Cmap({{kWindowsUnicode, format4}}, 0, 0x10000)), false},
        {"format 4 longer than the table", FontWithCmap(Cmap({{kWindowsUnicode, Format4({{0x20, 0x7E}}, 2)}})), false},
        {"format 4 with an odd segment count", FontWithCmap(Cmap({{kWindowsUnicode, Format4({{0x20, 0x7E}}, 0, 1)}})), false},
        {"format 4 claiming more segments", FontWithCmap(Cmap({{kWindowsUnicode, Format4({{0x20, 0x7E}}, 0, 0xFFFC)}})), false},
        {"format 4 without segments", FontWithCmap(Cmap({{kWindowsUnicode, Format4({})}})), false},
        {"format 4 starting after its end", FontWithCmap(Cmap({{kWindowsUnicode, Format4({{0x7E, 0x20}})}})), false},
        {"format 4 through its glyph array", FontWithCmap(Cmap({{kWindowsUnicode, Format4WithGlyphArray(4)}})), true},
        // A fuzzed collection whose range offset pointed past the subtable ended the process in Wine's text drawing.
        {"format 4 with a glyph array past the subtable", FontWithCmap(Cmap({{kWindowsUnicode, Format4WithGlyphArray(32)}})), false},
        {"format 4 with a glyph array inside the offsets", FontWithCmap(Cmap({{kWindowsUnicode, Format4WithGlyphArray(2)}})), false},
        {"format 4 cut to its header", FontWithCmap(Cmap({{kWindowsUnicode, format4.substr(0, 8)}})), false},
        {"format 0 cut short", FontWithCmap(Cmap({{kMacRoman, Be16(0) + Be16(262) + std::string(100, '\1')}})), false},
        {"format 12 claiming 2^31 groups", FontWithCmap(Cmap({{kUnicodeFull, Format12(3, 0x80000000u)}})), false},
        {"a collection with one font lacking it", Collection({real, FontWithNames({kFamily})}), false},
        {"three bytes", "abc", false},
    };
    for (const Case& c : cases) {
        // The vector holds exactly the font's bytes, so a memory checker can notice a read past
        // the end, as with FamilyOf.
        std::vector<uint8_t> copy(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(FontCharacterMapsUsable(copy.data(), copy.size()), c.usable) << c.name;
    }
}

TEST_F(FontFiles, AFontWithoutACharacterMapGetsNoCard) {
    std::string bytes = ReadFileBytes(SystemFont(L"dejavu/DejaVuSansMono.ttf"));
    const std::wstring path = folder / L"nomap.ttf";
    WriteFileBytes(path, bytes);
    Rendered card;
    // Drawing the unchanged font first shows that the later null comes from the renamed table and
    // not from the font or the requested size.
    card.Take(RenderFontSample(path.c_str(), 128, 128, nullptr, nullptr));
    ASSERT_NE(card.bitmap, nullptr) << "the font as it was draws";
    const size_t tag = bytes.find("cmap");
    // Confirms that the match lies where directory records are, so the change hits a tag and not
    // table data.
    ASSERT_LT(tag, size_t{12 + 16 * 40});
    bytes[tag] = 'x';  // the table is still there, under another tag
    WriteFileBytes(path, bytes);
    EXPECT_EQ(RenderFontSample(path.c_str(), 128, 128, nullptr, nullptr), nullptr);
}

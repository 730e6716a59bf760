/*
 * Checks the reading of image headers before a file is given to the platform's decoders. The
 * helpers build small files in memory, and a ByteSource, which is a size and a readAt function,
 * gives the reader access to them. ReadFrameHeader reports the claimed size, FrameHeaderAcceptable
 * decides whether the decoder may have the file, and MetadataStructureSound walks the metadata
 * entries. Several tests replace readAt to count reads, catch reads outside the bytes or imitate a
 * file too large to build.
 */
#include "engines/image/image_header.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/hostile_rasters.h"

namespace {

// Passes on the string's own pointer, so the string has to stay alive and unchanged while the
// source is read.
ByteSource Source(const std::string& bytes) {
    return MemoryByteSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Returns the signature and one complete IHDR chunk, 33 bytes in all, so further chunks can be
// appended directly. The checksum is four zero bytes; the header check accepts the file all the
// same.
std::string Png(uint32_t width, uint32_t height) {
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // string construction would stop. The same holds for the other byte literals here.
    std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
}

// Screen and frame sizes are separate, because a GIF frame may claim more than its screen.
std::string Gif(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameWidth, uint16_t frameHeight) {
    auto le = [](uint16_t value) { return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; };
    // The flag byte 0x80 announces a global colour table of two entries, which are the six zero
    // bytes at the end.
    std::string out = "GIF89a" + le(screenWidth) + le(screenHeight) + std::string("\x80\0\0", 3) + std::string(6, '\0');
    // A graphic control extension before the image descriptor.
    out += std::string("\x21\xF9\x04\x00\x05\x00\x00\x00", 8);
    out += "\x2C" + le(0) + le(0) + le(frameWidth) + le(frameHeight) + std::string(1, '\0');
    return out + std::string("\x02\x02\x44\x01\x00\x3B", 6);
}

// Builds an icon file with one entry. In this format a side byte of 0 stands for 256.
std::string Icon(const std::string& image, uint8_t side) {
    std::string out("\0\0\1\0\1\0", 6);
    out += static_cast<char>(side);
    out += static_cast<char>(side);
    out += std::string(6, '\0');
    // The image follows the 6-byte file header and a single 16-byte entry, so it begins at 22.
    const uint32_t size = static_cast<uint32_t>(image.size()), offset = 22;
    for (uint32_t value : {size, offset})
        for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out + image;
}

// A bitmap inside an icon states twice its height, because the mask rows are counted too: 64 here
// means a 32-pixel icon. The 12 bytes written by the loop and 28 zero bytes make up the 40 that
// the header declares.
std::string IconBitmapHeader(int32_t width, int32_t doubledHeight) {
    std::string out;
    for (uint32_t value : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(doubledHeight)})
        for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out + std::string(28, '\0');
}

}  // namespace

TEST(ImageHeader, ReadsTheClaimedFrameOfEachContainer) {
    struct Case {
        const char* name;
        std::string bytes;
        ImageContainer container;
        uint64_t width, height;
        bool acceptable;
    };
    // 32768 x 8192 is exactly 2^28 pixels and passes; one more row does not. The 8300000 x 4
    // bitmap has just 33.2 million pixels and is refused too, so the pixel count is not the sole
    // test. A negative BMP height means top-down rows and is reported as its magnitude; for
    // INT32_MIN that is 2147483648, which needs the 64-bit field.
    const Case cases[] = {
        {"png", Png(640, 480), ImageContainer::Png, 640, 480, true},
        {"png 100000 square", Png(100000, 100000), ImageContainer::Png, 100000, 100000, false},
        {"png 32768 x 8192 (2^28 pixels)", Png(32768, 8192), ImageContainer::Png, 32768, 8192, true},
        {"png 32768 x 8193", Png(32768, 8193), ImageContainer::Png, 32768, 8193, false},
        {"bmp bottom-up", BmpFile(64, 32, 24, 0, true), ImageContainer::Bmp, 64, 32, true},
        {"bmp top-down", BmpFile(64, -32, 32, 0, true), ImageContainer::Bmp, 64, 32, true},
        {"bmp rle8 8.3 million wide", BmpFile(8300000, 4, 8, 1, false), ImageContainer::Bmp, 8300000, 4, false},
        {"bmp 64 x -16.7 million", BmpFile(64, -16700000, 32, 0, false), ImageContainer::Bmp, 64, 16700000, false},
        {"bmp height INT_MIN", BmpFile(64, INT32_MIN, 32, 0, false), ImageContainer::Bmp, 64, 2147483648u, false},
        {"gif", Gif(300, 200, 300, 200), ImageContainer::Gif, 300, 200, true},
        {"gif 65535 screen", Gif(65535, 65535, 10, 10), ImageContainer::Gif, 65535, 65535, false},
        {"gif frame past a small screen", Gif(10, 10, 60000, 60000), ImageContainer::Gif, 60000, 60000, false},
        {"jpeg after an exif block", JpegSkeleton(1200, 800, ExifSegment(SmallGreyTiff())), ImageContainer::Jpeg, 1200,
         800, true},
        {"jpeg 65535 square", JpegSkeleton(65535, 65535), ImageContainer::Jpeg, 65535, 65535, false},
        {"tiff", SmallGreyTiff(), ImageContainer::Tiff, 8, 8, true},
        {"tiff 100000 wide", TiffFile({{256, 4, 1, 100000}, {257, 4, 1, 100000}}), ImageContainer::Tiff, 100000, 100000,
         false},
        {"icon bitmap", Icon(IconBitmapHeader(32, 64), 32), ImageContainer::Ico, 32, 32, true},
        {"icon png claiming 100000", Icon(Png(100000, 100000), 0), ImageContainer::Ico, 100000, 100000, false},
    };
    for (const Case& c : cases) {
        const FrameHeader header = ReadFrameHeader(Source(c.bytes));
        EXPECT_EQ(header.container, c.container) << c.name;
        // A header can be readable and still be refused: readable says the size was found, the
        // acceptance check below judges it.
        EXPECT_TRUE(header.readable) << c.name;
        EXPECT_EQ(header.width, c.width) << c.name;
        EXPECT_EQ(header.height, c.height) << c.name;
        EXPECT_EQ(FrameHeaderAcceptable(Source(c.bytes)), c.acceptable) << c.name;
    }
}

TEST(ImageHeader, DamagedHeadersOfKnownContainersAreRefusedOthersPass) {
    const std::string png = Png(640, 480);
    std::string iconOutside = Icon(IconBitmapHeader(32, 64), 32);
    // This is the lowest byte of the offset field. It changes 22 to 127 in a file of 62 bytes.
    iconOutside[18] = '\x7F';  // image offset far past the end
    // The PNG is cut after its width, at byte 20, so the height is absent. These files are
    // recognised by their first bytes, which is why a broken header counts against them.
    const std::string refused[] = {
        png.substr(0, 20),
        JpegSkeleton(10, 10).substr(0, 6),
        std::string("\xFF\xD8\xFF\xDA\x00\x02", 6),  // a scan before any frame header
        BmpFile(0, 10, 24, 0, false),
        TiffFile({{256, 3, 1, 8}}),  // no height
        iconOutside,
        std::string("II*\0\xFF\xFF\xFF\x7F", 8),
    };
    for (const std::string& bytes : refused) EXPECT_FALSE(FrameHeaderAcceptable(Source(bytes))) << bytes.size();
    // Formats the reader does not recognise, and even an empty file, pass and are left to the
    // decoder.
    for (const std::string& other : {std::string("hello"), std::string(), std::string("RIFF\0\0\0\0WEBP", 12)}) {
        EXPECT_EQ(ReadFrameHeader(Source(other)).container, ImageContainer::Unknown);
        EXPECT_TRUE(FrameHeaderAcceptable(Source(other)));
    }
}

// A chunk whose length runs past the end of the file made the platform's
// decoder clear 2 GB (a mutated 166-byte file held the viewer for 9 s); what
// comes from the image data on is left to the decoder, which shows it.
TEST(ImageHeader, PngChunksBeforeTheImageDataMustFitTheFile) {
    // The claimed length and the number of bytes really present are separate, so a chunk can lie
    // about its size. The checksum is not included and is added by the cases that want one.
    auto chunk = [](const char* type, uint32_t length, size_t present) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
        return out + type + std::string(present, 'x');
    };
    const std::string png = Png(64, 48);
    const std::string crc(4, '\0');
    const struct {
        const char* name;
        std::string bytes;
        bool acceptable;
    } cases[] = {
        {"whole file", png + chunk("tEXt", 5, 5) + crc + chunk("IDAT", 10, 10) + crc + chunk("IEND", 0, 0) + crc, true},
        {"text chunk claiming 2 GB before the image data",
         png + chunk("tEXt", 0x7F000014u, 40) + chunk("IDAT", 10, 10) + crc, false},
        {"text chunk past the end after the image data", png + chunk("IDAT", 10, 10) + crc + chunk("tEXt", 1000, 20), true},
        {"end chunk cut short", png + chunk("IDAT", 10, 10) + crc + chunk("IEND", 0, 0) + crc.substr(0, 2), true},
        {"palette chunk cut short before the image data", png + chunk("PLTE", 768, 100), false},
        {"length beyond 2^31 - 1", png + chunk("IDAT", 0x80000000u, 10), false},
        {"image data cut short", png + chunk("IDAT", 100000, 500), true},
        {"cut inside a chunk's length", png + std::string("\0\0", 2), true},
        {"trailing bytes after the end chunk", png + chunk("IEND", 0, 0) + crc + chunk("tEXt", 0x7F000000u, 3), true},
    };
    // Before the image data a chunk must fit into the file; from IDAT on, a cut or an overlong
    // chunk is accepted. A length above 2^31 - 1 is refused even on IDAT itself.
    for (const auto& c : cases) EXPECT_EQ(FrameHeaderAcceptable(Source(c.bytes)), c.acceptable) << c.name;
}

TEST(ImageHeader, MetadataWalkRefusesEntriesOutsideTheFile) {
    const std::string exifDirectory = [] {
        // A TIFF whose EXIF pointer leads to a second directory inside the file.
        std::string tiff = SmallGreyTiff({{34665, 4, 1, 0}});
        // The second directory is appended at the present end of the file, so that position is
        // what the EXIF pointer must hold.
        const uint32_t at = static_cast<uint32_t>(tiff.size());
        // Entries start after the 8-byte header and the 2-byte count and take 12 bytes each, with
        // the value at byte 8. Tag 34665 is 0x8769, stored low byte first as 69 87.
        for (size_t i = 10; i + 12 <= tiff.size(); i += 12)
            if (static_cast<uint8_t>(tiff[i]) == 0x69 && static_cast<uint8_t>(tiff[i + 1]) == 0x87)
                for (int b = 0; b < 4; ++b) tiff[i + 8 + b] = static_cast<char>((at >> (8 * b)) & 0xFF);
        // A directory with one entry: a 2-byte count, the 12-byte entry and a zero offset for no
        // further directory, 18 bytes together.
        tiff += std::string("\x01\x00\x00\x90\x07\x00\x04\x00\x00\x00\x30\x32\x33\x30\x00\x00\x00\x00", 18);
        return tiff;
    }();
    struct Case {
        const char* name;
        std::string bytes;
        bool sound;
    };
    // The claims are measured in bytes: 2^28 chromaticity values of 8 bytes each would need 2^31
    // bytes. For a JPEG the same walk goes into its EXIF block, so damage there counts as well.
    const Case cases[] = {
        {"plain tiff", SmallGreyTiff(), true},
        {"tiff with an exif directory", exifDirectory, true},
        {"orientation claiming 65537 values", SmallGreyTiff({{274, 3, 65537, 1}}), false},
        {"chromaticities claiming 2^28 values", SmallGreyTiff({{319, 5, 1u << 28, 150}}), false},
        {"entry count beyond the file", std::string("II*\0\x08\0\0\0\xFF\xFF", 10), false},
        {"directory pointing at itself", TiffFile({{256, 3, 1, 8}, {257, 3, 1, 8}}, {}, 8), false},
        {"exif pointer outside", SmallGreyTiff({{34665, 4, 1, 0x7FFFFFF0}}), false},
        {"jpeg without exif", JpegSkeleton(16, 16), true},
        {"jpeg with sound exif", JpegSkeleton(16, 16, ExifSegment(SmallGreyTiff())), true},
        {"jpeg with damaged exif", JpegSkeleton(16, 16, ExifSegment(SmallGreyTiff({{274, 3, 65537, 1}}))), false},
        {"png", Png(10, 10), true},
    };
    for (const Case& c : cases) EXPECT_EQ(MetadataStructureSound(Source(c.bytes)), c.sound) << c.name;
}

// The platform's TIFF decoder allocates what every entry of every directory
// claims: a 37 KB file whose Software tag claimed 512 M characters cost
// 565 MB and 4.5 s, although its size tags were sound.
TEST(ImageHeader, TiffEntriesThatClaimMoreThanTheFileKeepItFromTheDecoder) {
    const std::string software = "made by hand";
    const std::string padding(37000, 'x');
    // Gives the Software entry any claimed count while the real text stays 13 bytes with its
    // terminator. The loop finds tag 305 (0x0131, stored as 31 01) and points it at the end of the
    // directory data, where the text is then appended.
    auto withSoftware = [&](uint32_t count) {
        std::string tiff = SmallGreyTiff({{305, 2, count, 0}});
        const uint32_t at = static_cast<uint32_t>(tiff.size());
        for (size_t i = 10; i + 12 <= tiff.size(); i += 12)
            if (static_cast<uint8_t>(tiff[i]) == 0x31 && static_cast<uint8_t>(tiff[i + 1]) == 0x01)
                for (int b = 0; b < 4; ++b) tiff[i + 8 + b] = static_cast<char>((at >> (8 * b)) & 0xFF);
        return tiff + software + '\0' + padding;
    };
    const std::string secondDirectoryLies = [] {
        // A sound first directory whose next directory holds the lying entry.
        std::string tiff = SmallGreyTiff();
        const uint32_t second = static_cast<uint32_t>(tiff.size());
        // The offset of the next directory follows the nine entries: 8 + 2 + 9 * 12 = 118. If
        // SmallGreyTiff gets another entry by default, the 9 must change with it.
        for (int b = 0; b < 4; ++b) tiff[8 + 2 + 9 * 12 + b] = static_cast<char>((second >> (8 * b)) & 0xFF);
        // One Software entry whose count bytes 00 00 00 20 read as 0x20000000, which is 512 M
        // characters.
        tiff += std::string("\x01\x00\x31\x01\x02\x00\x00\x00\x00\x20\x08\x00\x00\x00\x00\x00\x00\x00", 18);
        return tiff;
    }();
    const struct {
        const char* name;
        std::string bytes;
        bool acceptable;
    } cases[] = {
        {"software tag of its real length", withSoftware(static_cast<uint32_t>(software.size() + 1)), true},
        {"software tag claiming 512 M characters", withSoftware(512u << 20), false},
        {"software tag running 1 byte past the end",
         withSoftware(static_cast<uint32_t>(software.size() + 1 + padding.size() + 1)), false},
        {"lying entry in the second directory", secondDirectoryLies, false},
        {"directory pointing at itself", TiffFile({{256, 3, 1, 8}, {257, 3, 1, 8}}, {}, 8), false},
    };
    for (const auto& c : cases) {
        // Reading the size succeeds for these files, so the refusal below has to come from the
        // walk over the entries.
        EXPECT_EQ(ReadFrameHeader(Source(c.bytes)).readable, true) << c.name << ": the size tags are sound";
        EXPECT_EQ(FrameHeaderAcceptable(Source(c.bytes)), c.acceptable) << c.name;
    }

    // In a file of 1 GB a value may lie inside the file and still claim too
    // much; only Photoshop's layer data may be that large.
    for (const auto& [tag, acceptable] : {std::pair<uint16_t, bool>{305, false}, {37724, true}}) {
        // The value starts at 4096 and takes 300 MB, so it ends well inside the 1 GB file. Only
        // the tag differs between the two rounds, which shows that the refusal is about the amount
        // claimed.
        const std::string head = SmallGreyTiff({{tag, 7, 300u << 20, 4096}});
        ByteSource huge;
        huge.size = uint64_t{1} << 30;
        // Serves the real bytes at the start and zeros after them, so the file of 1 GB never has
        // to exist in memory.
        huge.readAt = [&head](uint64_t offset, void* out, size_t count) {
            for (size_t i = 0; i < count; ++i)
                static_cast<uint8_t*>(out)[i] = offset + i < head.size() ? static_cast<uint8_t>(head[offset + i]) : 0;
            return true;
        };
        EXPECT_EQ(FrameHeaderAcceptable(huge), acceptable) << "tag " << tag;
    }
}

TEST(ImageHeader, MutatedFilesNeverReadOutsideTheirBytes) {
    const std::string seeds[] = {
        SmallGreyTiff({{34665, 4, 1, 0}, {274, 3, 1, 1}}), JpegSkeleton(64, 48, ExifSegment(SmallGreyTiff())),
        Gif(30, 20, 30, 20), BmpFile(8, 8, 24, 0, true), Icon(Png(16, 16), 16), Png(5, 5),
    };
    // A fixed seed makes the sequence repeat from run to run, so the iteration number printed on
    // failure leads back to the same bytes.
    std::mt19937 random(20261215);
    int refused = 0;
    for (int iteration = 0; iteration < 6000; ++iteration) {
        std::string bytes = seeds[iteration % std::size(seeds)];
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
        // About one file in five is also cut, possibly down to nothing.
        if (random() % 5 == 0) bytes.resize(random() % bytes.size());
        // Reads go through a copy of exactly this size, so any read past it would be caught here.
        const std::string copy = bytes;
        ByteSource source = Source(copy);
        bool outside = false;
        source.readAt = [&copy, &outside](uint64_t offset, void* out, size_t count) {
            // Written as a subtraction so that a huge offset plus count cannot wrap around and
            // look valid. The first comparison keeps the subtraction itself from going below zero.
            if (offset > copy.size() || count > copy.size() - offset) {
                // The flag is needed because returning false alone would look like an ordinary
                // failed read and the test would pass.
                outside = true;
                return false;
            }
            memcpy(out, copy.data() + offset, count);
            return true;
        };
        ReadFrameHeader(source);
        // The metadata walk runs only when the header was accepted, since the || stops at the
        // first refusal.
        refused += !FrameHeaderAcceptable(source) || !MetadataStructureSound(source);
        ASSERT_FALSE(outside) << iteration;
    }
    // Shows that the mutations do reach the refusing paths; otherwise the loop could pass on files
    // that were still intact.
    EXPECT_GT(refused, 0);
}

TEST(ImageHeader, FillBytesCountAgainstTheWalksBudget) {
    // A JPEG start followed by nothing but fill bytes: the walk gives up
    // after its step budget instead of reading every byte.
    const std::string bytes = std::string("\xFF\xD8", 2) + std::string(1000000, '\xFF');
    ByteSource source = Source(bytes);
    uint64_t reads = 0;
    // Counts calls, not bytes, so the limit below is about the number of steps the walks take.
    source.readAt = [&bytes, &reads](uint64_t offset, void* out, size_t count) {
        ++reads;
        memcpy(out, bytes.data() + offset, count);
        return true;
    };
    EXPECT_FALSE(FrameHeaderAcceptable(source));
    EXPECT_FALSE(MetadataStructureSound(source));
    // The counter covers both walks together. Reading the million fill bytes one at a time would
    // go far beyond this limit.
    EXPECT_LT(reads, 200000u);
}

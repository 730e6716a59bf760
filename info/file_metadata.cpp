/*
 * Collects the facts about one file from several sources and ranks them. For raster formats the
 * imaging component comes first, the Shell's properties overwrite what they can name, the built-in
 * EXIF reader fills remaining gaps, and an embedded colour profile has the last word on the colour
 * space. Vector formats are read from the file's head, with the Shell asked for a version where
 * the format's role calls for it. GatherFileMetadata sets this order and tests for cancellation
 * between raster steps, so a cancelled run leaves a partly filled result.
 */
#include "info/file_metadata.h"

#include <propsys.h>
#include <propvarutil.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/com_ptr.h"
#include "base/file_read.h"
#include "engines/image/colour_profile.h"
#include "engines/image/image_decode.h"
#include "engines/image/image_header.h"
#include "formats/extensions.h"
#include "formats/format_table.h"
#include "info/exif_reader.h"

namespace {

constexpr size_t kVectorHeadBytes = 262144;
constexpr size_t kExifHeadBytes = 262144;
constexpr size_t kDscValueBytes = 80;
constexpr CLSID kWicFactory2 = {0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

// Both limits cut a prefix from the shared head. A limit above the head's size would silently
// yield fewer bytes than its name promises.
static_assert(kVectorHeadBytes <= kFileHeadBytes && kExifHeadBytes <= kFileHeadBytes);

// The first `limit` bytes of a request's shared head (empty when unreadable).
std::string_view HeadOf(const std::shared_ptr<const FileBytes>& head, size_t limit) {
    // The result is a view into the shared bytes, so the caller must hold its shared pointer for
    // as long as it uses the view.
    if (!head) return {};
    return head->View().substr(0, limit);
}

// `chars` is the buffer size including the closing null. A failed conversion gives empty text,
// which callers treat as a missing fact.
std::wstring VariantText(const PROPVARIANT& value, size_t chars) {
    std::vector<wchar_t> text(chars, L'\0');
    if (FAILED(PropVariantToString(value, text.data(), static_cast<UINT>(chars)))) return {};
    return text.data();
}

std::wstring QueryText(IWICMetadataQueryReader* reader, const wchar_t* query) {
    PROPVARIANT value;
    // Initialised first so that the clear below is valid even when the query fails and leaves the
    // value unset.
    PropVariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(reader->GetMetadataByName(query, &value))) text = VariantText(value, 256);
    PropVariantClear(&value);
    return text;
}

// The Shell's property store of a file: opening it reads the file, so one
// request opens it once and asks it for every property it wants.
void OpenPropertyStore(const std::wstring& path, ComPtr<IPropertyStore>& store) {
    if (FAILED(SHGetPropertyStoreFromParsingName(path.c_str(), nullptr, GPS_BESTEFFORT, IID_IPropertyStore,
                                                 store.PutVoid())))
        store.Reset();
}

std::wstring PropertyText(IPropertyStore* store, const wchar_t* name) {
    // A null store is accepted and gives empty text, so ReadVectorFacts can ask without checking
    // whether the store opened.
    if (!store) return {};
    PROPERTYKEY key{};
    if (FAILED(PSGetPropertyKeyFromName(name, &key))) return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(store->GetValue(key, &value))) text = VariantText(value, 512);
    PropVariantClear(&value);
    return text;
}

std::wstring JoinCamera(const std::wstring& make, const std::wstring& model) {
    // With one part missing, the other is returned without a stray space.
    if (make.empty() || model.empty()) return make + model;
    return make + L" " + model;
}

// Needs COM initialised on the calling thread. Failure to open the file or its first frame leaves
// the target as it was; later failures cost only the fact concerned.
void ReadWicFacts(const std::wstring& path, FileMetadata& target) {
    ComPtr<IWICImagingFactory> factory;
    // The newer factory class is tried first and the older one serves where it is not registered.
    // Both are asked for the same interface, so the code below does not care which one answered.
    if (FAILED(CoCreateInstance(kWicFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, factory.PutVoid())) &&
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.PutVoid())))
        return;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())))
        return;
    frame->GetResolution(&target.dpiX, &target.dpiY);
    ComPtr<IWICMetadataQueryReader> reader;
    if (SUCCEEDED(frame->GetMetadataQueryReader(reader.Put())) && reader) {
        target.camera = JoinCamera(QueryText(reader.get(), L"/app1/ifd/{ushort=271}"),
                                   QueryText(reader.get(), L"/app1/ifd/{ushort=272}"));
        target.captured = QueryText(reader.get(), L"/app1/ifd/exif/{ushort=36867}");
        target.software = QueryText(reader.get(), L"/app1/ifd/{ushort=305}");
    }
    UINT width = 0, height = 0;
    if (SUCCEEDED(frame->GetSize(&width, &height)) && width && height) {
        // The target fields are signed, so a width of 3000000000 is stored as 2147483647 instead
        // of turning negative.
        target.pixelWidth = static_cast<int32_t>(std::min<UINT>(width, INT32_MAX));
        target.pixelHeight = static_cast<int32_t>(std::min<UINT>(height, INT32_MAX));
    }
    // Where the property system cannot tell the bit depth, the decoder's pixel format can.
    WICPixelFormatGUID format{};
    ComPtr<IWICComponentInfo> info;
    ComPtr<IWICPixelFormatInfo> formatInfo;
    UINT bits = 0;
    // This is the total for a pixel, not for a channel: a 24-bit BGR frame gives "24". A value
    // from the property store replaces it later.
    if (SUCCEEDED(frame->GetPixelFormat(&format)) && SUCCEEDED(factory->CreateComponentInfo(format, info.Put())) &&
        SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo, formatInfo.PutVoid())) &&
        SUCCEEDED(formatInfo->GetBitsPerPixel(&bits)) && bits > 0)
        target.bitDepth = std::to_wstring(bits);
}

// Fills only fields that are still empty, so it must run after the platform's readers to keep
// their values in front.
void FillFromExif(const FileRecord& file, FileMetadata& target) {
    // Keeps the bytes alive while `head` points into them.
    const std::shared_ptr<const FileBytes> bytes = RecordHead(file);
    const std::string_view head = HeadOf(bytes, kExifHeadBytes);
    const ExifFacts facts = ReadFileExif(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (target.camera.empty()) target.camera = JoinCamera(facts.make, facts.model);
    if (target.captured.empty()) target.captured = facts.captured;
    if (target.software.empty()) target.software = facts.software;
    if (target.lens.empty()) target.lens = facts.lens;
    if (target.isoSpeed.empty()) target.isoSpeed = facts.isoSpeed;
    if (target.exposureTime.empty()) target.exposureTime = facts.exposureTime;
    if (target.colorSpace.empty()) target.colorSpace = facts.colorSpace;
}

void ReadVectorFacts(const FileRecord& file, FileMetadata& target) {
    const std::wstring& path = file.path;
    const std::shared_ptr<const FileBytes> bytes = RecordHead(file);
    // Copied into a string because the parsing functions below take one.
    const std::string head(HeadOf(bytes, kVectorHeadBytes));
    target.container = VectorContainerOf(head);
    target.creator = ReadDscComment(head, "%%Creator:");
    target.pages = ReadDscComment(head, "%%Pages:");
    target.boundingBox = ReadDscComment(head, "%%BoundingBox:");
    if (!file.HasRole(kCorelDrawing)) return;
    ComPtr<IPropertyStore> store;
    OpenPropertyStore(path, store);
    for (const wchar_t* name : {L"System.FileVersion", L"System.SoftwareUsed", L"System.ApplicationName"}) {
        // Empty property text stays empty when normalised, so the loop moves on to the next name;
        // the first usable answer ends the search.
        target.corelVersion = NormalizeCorelVersion(PropertyText(store.get(), name));
        if (!target.corelVersion.empty()) return;
    }
    // Last resort: the version letter or digit in the file's own header.
    target.corelVersion = CorelVersionFromRiff(head);
}

// Resets everything except size and time. FillFileTimes leaves those two alone when the file was
// not found, so the earlier values then remain.
void ClearFacts(FileMetadata& target) {
    const uint64_t size = target.fileSize, modified = target.modified;
    target = FileMetadata();
    target.fileSize = size;
    target.modified = modified;
}


}  // namespace

std::wstring ReadDscComment(const std::string& buffer, const char* key) {
    // Takes the first match anywhere in the buffer, not only at a line start. "%%Pages: 12"
    // followed by a line end gives "12".
    const size_t found = buffer.find(key);
    if (found == std::string::npos) return {};
    const size_t start = found + std::char_traits<char>::length(key);
    size_t end = start;
    while (end < buffer.size() && end - start < kDscValueBytes && buffer[end] != '\r' && buffer[end] != '\n') ++end;
    const std::string bytes = buffer.substr(start, end - start);
    if (bytes.empty()) return {};
    // The first call measures and the second converts. With an explicit byte count no closing null
    // is counted, so the length fits the string exactly. The system's ANSI code page decides how
    // bytes above 127 read.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring value(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), value.data(), length);
    size_t first = 0;
    while (first < value.size() && iswspace(value[first])) ++first;
    return value.substr(first);
}

std::wstring NormalizeCorelVersion(const std::wstring& text) {
    if (text.empty()) return {};
    std::wstring lower = text;
    // Lower case serves the search alone; the text is returned in its original spelling.
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    if (lower.find(L"coreldraw") != std::wstring::npos) return text;
    const size_t digit = text.find_first_of(L"0123456789");
    if (digit == std::wstring::npos) return text;
    const int number = _wtoi(text.c_str() + digit);
    if (number <= 0) return text;
    static constexpr const wchar_t* kYears[] = {L"2017", L"2018", L"2019", L"2020", L"2021",
                                                L"2022", L"2024", L"2025", L"2026"};
    // The bounds must match the table: 19 is index 0 and 27 is index 8. Version 24 picks index 5,
    // "2022". The years skip 2023, so they cannot be computed from the number. Versions outside
    // the range get the number alone.
    if (number >= 19 && number <= 27)
        return std::wstring(L"CorelDRAW ") + kYears[number - 19] + L" · v" + std::to_wstring(number);
    return L"CorelDRAW v" + std::to_wstring(number);
}

std::wstring VectorContainerOf(const std::string& head) {
    // rfind with position 0 tests only the start of the text, without searching the rest.
    if (head.rfind("RIFF", 0) == 0) return L"RIFF / CorelDRAW";
    if (head.rfind("PK", 0) == 0) return L"ZIP / CorelDRAW";
    if (head.rfind("%PDF", 0) == 0) return L"PDF-compatible";
    // Searched for anywhere in the head, so PostScript behind a leading binary block is still
    // recognised. It comes last so that the signatures at the start win.
    if (head.find("%!PS") != std::string::npos) return L"PostScript";
    return {};
}

std::wstring CorelVersionFromRiff(const std::string& head) {
    // A RIFF file has its signature, four size bytes, then the four-character form type at 8. The
    // fourth of those, at index 11, carries the version, hence the minimum of 12 bytes.
    if (head.size() < 12 || head.rfind("RIFF", 0) != 0 || head.compare(8, 3, "CDR") != 0) return {};
    const char c = head[11];
    if (c >= '4' && c <= '9') return NormalizeCorelVersion(std::to_wstring(c - '0'));
    // Letters carry on after 9: 'A' is 10 and 'F' is 15. From 'G' on, the letter itself is shown
    // instead of a number.
    if (c >= 'A' && c <= 'F') return NormalizeCorelVersion(std::to_wstring(c - 'A' + 10));
    if (c >= 'G' && c <= 'Z') return std::wstring(L"CorelDRAW modern · ") + static_cast<wchar_t>(c) + L" (fver)";
    return {};
}

void GatherFileMetadata(const FileRecord& file, FileMetadata& target, const std::atomic<bool>* cancel) {
    ClearFacts(target);
    // Done before the first cancellation test, so even a cancelled request has size and time.
    FillFileTimes(file, target);
    const std::wstring& path = file.path;
    if (Cancelled(cancel)) return;
    // Declared ahead of the interface pointers used below, so they are released before it is
    // destroyed.
    ComApartment apartment;
    if (IsRasterFormat(file.format)) {
        // The platform's metadata readers crash or allocate without bound on
        // damaged TIFF directories; only files our own walk finds sound reach them.
        const bool platformMayRead = ImageFileFitForPlatformMetadata(file);
        if (platformMayRead) ReadWicFacts(path, target);
        if (platformMayRead && !Cancelled(cancel)) {
            // The two arrays are matched by index, so an entry added to one needs its partner at
            // the same place in the other.
            std::wstring* fields[] = {&target.lens, &target.isoSpeed, &target.exposureTime, &target.colorSpace,
                                      &target.bitDepth};
            const wchar_t* names[] = {L"System.Photo.LensModel", L"System.Photo.ISOSpeed", L"System.Photo.ExposureTime",
                                      L"System.Image.ColorSpace", L"System.Image.BitDepth"};
            ComPtr<IPropertyStore> store;
            OpenPropertyStore(path, store);
            for (size_t i = 0; i < std::size(fields) && store; ++i) {
                if (Cancelled(cancel)) break;
                const std::wstring value = PropertyText(store.get(), names[i]);
                // An empty answer does not erase what was read before, such as the decoder's bit
                // depth.
                if (!value.empty()) *fields[i] = value;
            }
        }
        // This Wine's WIC finds no EXIF through the query reader; our own reader does.
        if (IsCameraImageFormat(file.format) && !Cancelled(cancel)) FillFromExif(file, target);
        // Placed after the sources that may report a bare number, so the EXIF codes become names
        // whichever of them supplied the value.
        if (target.colorSpace == L"1") target.colorSpace = L"sRGB";
        if (target.colorSpace == L"65535") target.colorSpace = L"Uncalibrated";
        // An embedded profile names the colours more exactly than EXIF's tag;
        // the picture is drawn through it.
        if (!Cancelled(cancel)) {
            const std::vector<uint8_t> profile = ReadFileColourProfile(path.c_str());
            const std::wstring name = ColourProfileDescription(profile.data(), profile.size());
            // A file without a named profile keeps the colour space found above.
            if (!name.empty()) target.colorSpace = name;
        }
    }
    if (IsVectorFormat(file.format)) ReadVectorFacts(file, target);
}

void FillFileTimes(const FileRecord& file, FileMetadata& target) {
    if (!file.found) return;
    target.fileSize = file.size;
    target.modified = file.modified;
}

/*
 * Makes test pictures in memory and encodes them through WIC, or writes a PNG by hand when its
 * header must not match its data. SolidFrame supplies the pixels that QuadrantFrame partly
 * repaints, and WriteImageFile encodes such frames in order into one file. PngClaimingSize uses no
 * encoder: it builds chunks with PutChunk, which adds the length and checksum.
 */
#include "tests/support/image_files.h"

#include "base/com_ptr.h"

Frame SolidFrame(int width, int height, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    // The cast comes first so that the product is computed in size_t, not int.
    frame.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.bgra.size(); i += 4) {
        frame.bgra[i] = blue;
        frame.bgra[i + 1] = green;
        frame.bgra[i + 2] = red;
        frame.bgra[i + 3] = alpha;
    }
    return frame;
}

Frame QuadrantFrame(int width, int height, COLORREF bottomRight) {
    // The whole frame starts in the bottom-right colour; the loop repaints the other three
    // quadrants.
    Frame frame = SolidFrame(width, height, GetBValue(bottomRight), GetGValue(bottomRight), GetRValue(bottomRight));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * width + x) * 4];
            // With an odd size the extra column or row goes right or down: a width of 5 puts
            // columns 0 and 1 on the left and 2 to 4 on the right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            if (!right && !bottom) p[0] = 0, p[1] = 0, p[2] = 255;
            if (right && !bottom) p[0] = 0, p[1] = 255, p[2] = 0;
            if (!right && bottom) p[0] = 255, p[1] = 0, p[2] = 0;
        }
    return frame;
}

bool WriteImageFile(const std::wstring& path, const GUID& container, const std::vector<Frame>& frames) {
    // Declared before the COM pointers, so it is destroyed after they have released their objects.
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.PutVoid())))
        return false;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    // The order matters: the stream needs its file before the encoder can be initialized on it,
    // and || stops at the first failure.
    if (FAILED(factory->CreateStream(stream.Put())) ||
        FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
        FAILED(factory->CreateEncoder(container, nullptr, encoder.Put())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)))
        return false;
    for (const Frame& source : frames) {
        ComPtr<IWICBitmapFrameEncode> frame;
        ComPtr<IWICBitmap> pixels;
        if (FAILED(encoder->CreateNewFrame(frame.Put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
            FAILED(frame->SetSize(source.width, source.height)))
            return false;
        // SetPixelFormat works both ways: it takes the wished format and writes back the one the
        // encoder will use, which the converter below then targets.
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        if (FAILED(frame->SetPixelFormat(&format))) return false;
        // Encoders that cannot store alpha pick another format: convert for them.
        if (FAILED(factory->CreateBitmapFromMemory(source.width, source.height, GUID_WICPixelFormat32bppBGRA,
                                                   source.width * 4, static_cast<UINT>(source.bgra.size()),
                                                   const_cast<BYTE*>(source.bgra.data()), pixels.Put())))
            return false;
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
            FAILED(converter->Initialize(pixels.get(), format, WICBitmapDitherTypeNone, nullptr, 0,
                                         WICBitmapPaletteTypeCustom)) ||
            FAILED(frame->WriteSource(converter.get(), nullptr)) || FAILED(frame->Commit()))
            return false;
    }
    // The container is finished last, after each frame has had its own Commit; without this call
    // the file stays incomplete.
    return SUCCEEDED(encoder->Commit());
}

namespace {

// The bitwise CRC-32 that PNG uses. `0u - (crc & 1u)` is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers type and data: for IHDR that is a
// length of 13 and a checksum over 17 bytes.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    PutBigEndian(out, Crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

}  // namespace

std::string PngClaimingSize(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    PutChunk(png, "IHDR", header);
    // The chunk's length and checksum are right, so a reader gets past them and meets compressed
    // data that ends far too early. No IEND chunk follows.
    PutChunk(png, "IDAT", std::string("\x78\x9c\x63\x00\x00", 5));
    return png;
}

// Colour management: pixels tagged with an embedded ICC profile are converted
// to sRGB through Little CMS (perceptual intent, 8 bits per channel). The
// profile is a file's own bytes and is checked before Little CMS reads it; a
// profile that fails any check, or does not describe the pixels it came with,
// is ignored and the pixels are shown as stored (as untagged pixels are).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The pixels a transform reads; it always writes BGRX (the fourth byte 255).
enum class ColourInput { Bgrx, Gray, CmykInverted, Cmyk };

struct ColourTransform;

// A transform from the profile to sRGB for pixels of `input`, or null when
// the profile is refused. Transforms are cached by the profile's bytes, so a
// folder of photos from one camera builds one; they may be used from any thread.
std::shared_ptr<const ColourTransform> ColourTransformToSrgb(const uint8_t* profile, size_t size, ColourInput input);

// Converts `pixels` pixels from `in` (laid out as the transform's input) to BGRX in `out`.
void ApplyColourTransform(const ColourTransform& transform, const uint8_t* in, uint8_t* out, uint32_t pixels);

// The same in place over premultiplied BGRA rows: colours are converted on
// their straight values and premultiplied again; alpha stays.
void ApplyColourTransformPremultiplied(const ColourTransform& transform, uint8_t* bgra, uint32_t pixels);

// The checks a profile passes before Little CMS sees it: a size between the
// 128-byte header plus a tag count and 4 MB that matches the header's own, the
// 'acsp' signature, a tag table inside the data, and a device class and
// colour space that a picture's pixels can be described by.
bool ColourProfileLooksSound(const uint8_t* profile, size_t size);

// The profile's description ('desc' tag) for the information panel; empty
// when the profile is refused or has none.
std::wstring ColourProfileDescription(const uint8_t* profile, size_t size);

// The ICC profile of a PNG's iCCP chunk, inflated (at most 4 MB); empty when
// the file has none or it is damaged. The chunk walk stops at IDAT.
std::vector<uint8_t> PngIccProfile(const uint8_t* data, size_t size);

// Profiles larger than this are ignored.
constexpr size_t kMaxColourProfileBytes = 4u << 20;

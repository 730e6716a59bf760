/*
 * Joins the supported extensions into one detect expression and copies it into the host's
 * fixed-size buffer.
 */
#include "host/detect_string.h"

#include <cstring>
#include <cwctype>

#include "formats/extensions.h"

std::string BuildDetectString() {
    std::string detect = "MULTIMEDIA & (";
    bool first = true;
    for (const wchar_t* entry : SupportedExtensions()) {
        if (!first) detect += " | ";
        first = false;
        detect += "EXT=\"";
        // Starting at entry + 1 drops the dot, so .jpg and .png become EXT="JPG" | EXT="PNG"; the
        // cast to char relies on ASCII extensions.
        for (const wchar_t* c = entry + 1; *c; ++c) detect += static_cast<char>(towupper(*c));
        detect += '"';
    }
    detect += ")";
    return detect;
}

void CopyDetectString(char* buffer, int length) {
    if (!buffer || length <= 0) return;
    const std::string detect = BuildDetectString();
    const size_t count = std::min(detect.size(), static_cast<size_t>(length) - 1);
    std::memcpy(buffer, detect.data(), count);
    buffer[count] = '\0';
}

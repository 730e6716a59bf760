// Reads quorva.dll as a file: what it exports and which DLLs it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Reads a 64-bit PE image as plain bytes and turns the relative addresses in its tables into file
// offsets, so the test can list exports and imports without loading the DLL. Open must succeed
// before anything else is called, because the lookups start from the header it finds. That header
// pointer and the pointers handed out by At point into the byte string, so they last only as long
// as it is neither changed nor destroyed. An address that lies in no section comes back as offset
// 0, which the readers turn into an empty string or a null pointer.
struct PeFile {
    std::string bytes;
    const IMAGE_NT_HEADERS64* nt = nullptr;

    bool Open(const std::wstring& path) {
        bytes = ReadFileBytes(path);
        if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return false;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
        // e_lfanew is signed, so a negative value is refused before the cast would make it a huge
        // offset.
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
            static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
            return false;
        nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
        // The magic is checked because a 32-bit image lays out its optional header differently,
        // and the data directories would be read from the wrong place.
        return nt->Signature == IMAGE_NT_SIGNATURE && nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    }

    // File offset of a relative virtual address, or 0.
    size_t Offset(DWORD rva) const {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            // Example: address 0x2010 in a section at 0x2000 whose data starts at 0x1400 in the
            // file gives 0x2010 − 0x2000 + 0x1400 = 0x1410.
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
                return rva - section->VirtualAddress + section->PointerToRawData;
        }
        return 0;
    }

    std::string StringAt(DWORD rva) const {
        const size_t offset = Offset(rva);
        if (!offset || offset >= bytes.size()) return {};
        // strnlen stops at the end of the file, so a name without a terminator is cut there.
        return std::string(bytes.c_str() + offset, strnlen(bytes.c_str() + offset, bytes.size() - offset));
    }

    template <typename T>
    const T* At(DWORD rva) const {
        const size_t offset = Offset(rva);
        return offset && offset + sizeof(T) <= bytes.size() ? reinterpret_cast<const T*>(bytes.data() + offset) : nullptr;
    }
};

}  // namespace

TEST(ModuleTables, ExportsExactlyTheListerFunctionsAndNeedsOnlySystemDlls) {
    PeFile pe;
    ASSERT_TRUE(pe.Open(ExeFolder() + L"\\quorva.dll"));
    EXPECT_EQ(pe.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_TRUE(pe.nt->FileHeader.Characteristics & IMAGE_FILE_DLL);

    const IMAGE_DATA_DIRECTORY& exportDir = pe.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = pe.At<IMAGE_EXPORT_DIRECTORY>(exportDir.VirtualAddress);
    ASSERT_NE(exports, nullptr);
    std::set<std::string> names;
    // The name table is an array of addresses, each leading to a string, hence the two lookups per
    // name.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const DWORD* nameRva = pe.At<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
        ASSERT_NE(nameRva, nullptr);
        names.insert(pe.StringAt(*nameRva));
    }
    const std::set<std::string> expected = {
        "ListLoad",      "ListLoadW",          "ListLoadNext",         "ListLoadNextW",
        "ListCloseWindow", "ListGetDetectString", "ListSendCommand",   "ListSetDefaultParams",
        "ListNotificationReceived", "ListGetPreviewBitmap", "ListGetPreviewBitmapW"};
    EXPECT_EQ(names, expected);
    // The set of names cannot show a function exported by ordinal alone; a count equal to the
    // eleven names rules that out.
    EXPECT_EQ(exports->NumberOfFunctions, 11u);

    const IMAGE_DATA_DIRECTORY& importDir = pe.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::string> imports;
    // The import table carries no count: it ends with a zeroed descriptor, and running out of the
    // file first fails the test through the null check.
    for (DWORD rva = importDir.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* descriptor = pe.At<IMAGE_IMPORT_DESCRIPTOR>(rva);
        ASSERT_NE(descriptor, nullptr);
        if (!descriptor->Name) break;
        std::string name = pe.StringAt(descriptor->Name);
        // DLL names are not case-sensitive and may be stored in either case, so they are lowered
        // before the comparison.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        imports.insert(name);
    }
    // Finding these two also proves that the walk read real entries; with an empty set the loop at
    // the end would pass unnoticed.
    EXPECT_TRUE(imports.count("kernel32.dll"));
    EXPECT_TRUE(imports.count("user32.dll"));
    // Only DLLs every Windows installation has; the C++ runtime is linked in.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll",   "gdi32.dll",    "msimg32.dll",  "gdiplus.dll",
                                          "ole32.dll",    "oleaut32.dll", "shlwapi.dll",  "shell32.dll",  "comctl32.dll",
                                          "msvcrt.dll",   "advapi32.dll", "windowscodecs.dll", "uxtheme.dll",
                                          "d2d1.dll",     "d3d11.dll",    "dxgi.dll",     "dwrite.dll",   "mfplat.dll",
                                          "mfreadwrite.dll", "mfplay.dll", "winhttp.dll", "propsys.dll",  "comdlg32.dll"};
    for (const std::string& name : imports) EXPECT_TRUE(system.count(name)) << "unexpected import " << name;
}

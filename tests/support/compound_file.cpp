/*
 * Builds small Office-like files for tests: a compound file on disk with given streams, and the
 * bytes to put in such streams. WriteCompoundFile stores whatever bytes it is given, so the three
 * functions after it can be combined freely. They fill in only a few header fields or records,
 * each with a switch for the encrypted form, and write numbers low byte first.
 */
#include "tests/support/compound_file.h"

#include <objbase.h>

#include <algorithm>

#include "base/com_ptr.h"

namespace {

// Overwrites two bytes in place, so at + 1 must lie inside the string.
void Put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void Append16(std::string& bytes, uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// A record is its type, its body length and the body, here filled with one repeated byte. The
// length must fit in 16 bits.
void AppendRecord(std::string& bytes, uint16_t type, size_t length) {
    Append16(bytes, type);
    Append16(bytes, static_cast<uint16_t>(length));
    bytes.append(length, '\x11');
}

bool WriteStream(IStorage* storage, const std::wstring& name, const std::string& bytes) {
    ComPtr<IStream> stream;
    if (FAILED(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.Put())))
        return false;
    ULONG written = 0;
    // A short write counts as a failure too.
    return SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
           written == bytes.size();
}

}  // namespace

bool WriteCompoundFile(const std::wstring& path, const std::vector<CompoundStream>& streams) {
    // Declared first so that it is destroyed last, after the storage pointers have been released.
    ComApartment apartment;
    ComPtr<IStorage> root;
    if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.Put())))
        return false;
    for (const CompoundStream& stream : streams) {
        // A name such as "a/b" means stream b in storage a. Only the first slash splits, so
        // storages go one level deep.
        const size_t slash = stream.name.find(L'/');
        if (slash == std::wstring::npos) {
            if (!WriteStream(root.get(), stream.name, stream.bytes)) return false;
            continue;
        }
        ComPtr<IStorage> inner;
        if (FAILED(root->CreateStorage(stream.name.substr(0, slash).c_str(),
                                       STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, inner.Put())) ||
            !WriteStream(inner.get(), stream.name.substr(slash + 1), stream.bytes))
            return false;
    }
    return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

std::string WordFib(bool encrypted, size_t size) {
    // At least 32 bytes, so the fields below fit even when a smaller size is asked for.
    std::string fib(std::max<size_t>(size, 32), '\0');
    Put16(fib, 0, 0xA5EC);
    Put16(fib, 2, 0x00C1);
    Put16(fib, 10, encrypted ? 0x0100 : 0x0000);
    return fib;
}

std::string BiffGlobals(bool filePass, bool filePassAfterEof, size_t padding) {
    std::string records;
    AppendRecord(records, 0x0809, 16);  // BOF
    // Records before FILEPASS only in a damaged file, but they make the
    // globals span several sectors.
    while (padding > 0) {
        // A padding of 17000 becomes bodies of 8000, 8000 and 1000 bytes, each with 4 more for its
        // header.
        const size_t part = std::min<size_t>(padding, 8000);
        AppendRecord(records, 0x00E1, part);
        padding -= part;
    }
    if (filePass) AppendRecord(records, 0x002F, 54);
    AppendRecord(records, 0x000A, 0);  // EOF
    // Lies behind the end of the globals, where a reader that stops at EOF doesn't see it.
    if (filePassAfterEof) AppendRecord(records, 0x002F, 54);
    return records;
}

std::string CurrentUserAtom(bool encrypted) {
    std::string atom(32, '\0');
    Put16(atom, 2, 0x0FF6);
    atom[4] = 24;
    atom[8] = 0x14;
    // Put16 writes 16 bits at a time, so the low half goes first: the encrypted value is stored as
    // DF C4 D1 F3.
    const uint32_t token = encrypted ? 0xF3D1C4DF : 0xE391C05F;
    Put16(atom, 12, static_cast<uint16_t>(token & 0xFFFF));
    Put16(atom, 14, static_cast<uint16_t>(token >> 16));
    return atom;
}

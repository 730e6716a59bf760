"""Valid seed files of every format the plug-in parses, written by small
writers of our own (plus ImageMagick for JPEG when it is installed), and a
hand-made hostile set per format. Everything is deterministic."""

import io
import math
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib


def le16(v): return struct.pack('<H', v & 0xFFFF)
def le32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def be16(v): return struct.pack('>H', v & 0xFFFF)
def be32(v): return struct.pack('>I', v & 0xFFFFFFFF)


def pixels(width, height):
    """Rows of BGR pixels: a red left half, blue square, white rest."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if x < width // 2:
                row += bytes((20, 30, 220))
            elif y > height // 2:
                row += bytes((210, 40, 20))
            else:
                row += bytes((255, 255, 255))
        rows.append(bytes(row))
    return rows


# --- raster ------------------------------------------------------------------

def dib(width, height, with_file_header=True, and_mask=False):
    stride = (width * 3 + 3) & ~3
    data = b''.join(r + b'\0' * (stride - len(r)) for r in reversed(pixels(width, height)))
    mask = b''
    if and_mask:
        mask = b'\0' * (((width + 31) // 32) * 4 * height)
    info = struct.pack('<IiiHHIIiiII', 40, width, height * (2 if and_mask else 1), 1, 24, 0,
                       len(data), 2835, 2835, 0, 0)
    body = info + data + mask
    if not with_file_header:
        return body
    return b'BM' + le32(14 + len(body)) + le32(0) + le32(14 + 40) + body


def png(width, height, alpha=False):
    raw = b''
    for row in pixels(width, height):
        line = bytearray()
        for i in range(0, len(row), 3):
            b, g, r = row[i:i + 3]
            line += bytes((r, g, b, 200) if alpha else (r, g, b))
        raw += b'\0' + bytes(line)

    def chunk(kind, data):
        return be32(len(data)) + kind + data + be32(zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'tEXt', b'Software\0quorva fuzz') + \
        chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def gif_lzw(indices):
    """LZW with 8-bit roots, a clear code every 250 literals: codes stay 9 bits."""
    clear, end = 256, 257
    codes = []
    for i, value in enumerate(indices):
        if i % 250 == 0:
            codes.append(clear)
        codes.append(value)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([8])
    for i in range(0, len(out), 255):
        piece = out[i:i + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b'\0')


def gif(width, height, frames=3):
    palette = bytearray(768)
    palette[0:12] = bytes((220, 30, 20, 20, 40, 210, 255, 255, 255, 0, 0, 0))
    out = b'GIF89a' + le16(width) + le16(height) + bytes((0xF7, 0, 0)) + bytes(palette)
    out += b'!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for frame in range(frames):
        out += b'!\xf9\x04' + bytes((4,)) + le16(10) + bytes((3, 0))
        indices = [(x // max(1, width // 3) + frame) % 3 for y in range(height) for x in range(width)]
        out += b',' + le16(0) + le16(0) + le16(width) + le16(height) + b'\0' + gif_lzw(indices)
    return out + b';'


def tiff(width, height, big_endian=False):
    p16, p32 = (be16, be32) if big_endian else (le16, le32)
    data = b''.join(bytes(r[i + 2 - j] for i in range(0, len(r), 3) for j in range(3)) for r in pixels(width, height))
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, height), (279, 4, 1, len(data))]
    ifd_offset = 8
    extra_offset = ifd_offset + 2 + 12 * len(entries) + 4
    bits_offset = extra_offset
    data_offset = extra_offset + 6
    out = (b'MM' + p16(42) if big_endian else b'II' + p16(42)) + p32(ifd_offset) + p16(len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_offset
        if tag == 273:
            value = data_offset
        if kind == 3 and count == 1:
            field = p16(value) + b'\0\0'
        else:
            field = p32(value)
        out += p16(tag) + p16(kind) + p32(count) + field
    out += p32(0) + p16(8) + p16(8) + p16(8) + data
    return out


def ico(width, height, inner_png=False):
    image = png(width, height, alpha=True) if inner_png else dib(width, height, False, and_mask=True)
    return le16(0) + le16(1) + le16(1) + bytes((width & 0xFF, height & 0xFF, 0, 0)) + le16(1) + le16(32) + \
        le32(len(image)) + le32(22) + image


def psd(width, height):
    channels = []
    rows = pixels(width, height)
    for c in (2, 1, 0):
        channels.append(b''.join(bytes(r[i + c] for i in range(0, len(r), 3)) for r in rows))
    return b'8BPS' + be16(1) + b'\0' * 6 + be16(3) + be32(height) + be32(width) + be16(8) + be16(3) + \
        be32(0) + be32(0) + be32(0) + be16(0) + b''.join(channels)


def jpeg(width, height):
    """ImageMagick's JPEG of a gradient; None when convert is missing."""
    if not shutil.which('convert'):
        return None
    with tempfile.TemporaryDirectory() as folder:
        out = folder + '/seed.jpg'
        subprocess.run(['convert', '-size', f'{width}x{height}', 'gradient:red-blue', '-strip', '-quality', '80', out],
                       check=True, capture_output=True)
        return open(out, 'rb').read()


# --- metafiles ---------------------------------------------------------------

def emf_record(kind, *fields):
    return le32(kind) + le32(8 + 4 * len(fields)) + b''.join(le32(f) for f in fields)


def emf(width=200, height=100, records=None):
    if records is None:
        records = emf_record(39, 1, 0, 0x00141EDC, 0) + emf_record(37, 1) + \
            emf_record(43, 0, 0, width // 2, height) + emf_record(42, width // 2, 10, width - 10, height - 10) + \
            emf_record(3, 0, 0, 0, 0, 3, 10, 10, width - 10, 50, 30, height - 5) + \
            emf_record(45, 20, 20, 120, 80, 0, 0, 120, 50)
    header = bytearray(88)
    header[0:4] = le32(1)
    header[4:8] = le32(88)
    header[16:24] = le32(width - 1) + le32(height - 1)
    header[32:40] = le32(width * 2540 // 96) + le32(height * 2540 // 96)
    header[40:48] = le32(0x464D4520) + le32(0x10000)
    header[56:58] = le16(4)
    header[72:88] = le32(960) + le32(960) + le32(254) + le32(254)
    body = bytes(header) + records + emf_record(14, 0, 16, 20)
    body = bytearray(body)
    body[48:52] = le32(len(body))
    count, offset = 0, 0
    while offset + 8 <= len(body):
        offset += struct.unpack_from('<I', body, offset + 4)[0]
        count += 1
    body[52:56] = le32(count)
    return bytes(body)


def wmf_record(function, *params):
    return le32(3 + len(params)) + le16(function) + b''.join(le16(p) for p in params)


def wmf(width=200, height=100, records=None, header_words=9, placeable=True):
    if records is None:
        records = wmf_record(0x020B, 0, 0) + wmf_record(0x020C, height, width) + \
            wmf_record(0x02FC, 0, 0x1EDC, 0x0014, 0) + wmf_record(0x012D, 0) + \
            wmf_record(0x041B, height, width // 2, 0, 0) + wmf_record(0x0418, height - 10, width - 10, 10, width // 2) + \
            wmf_record(0x0324, 3, 10, 10, width - 10, 50, 30, height - 5) + \
            wmf_record(0x0817, 50, 120, 0, 0, 80, 120, 20, 20)
    body = le16(1) + le16(header_words) + le16(0x300) + le32(0) + le16(2) + le32(0) + le16(0) + records + \
        wmf_record(0)
    largest, offset = 0, 18
    while offset + 4 <= len(body):
        words = struct.unpack_from('<I', body, offset)[0]
        if words < 3:
            break
        largest = max(largest, words)
        offset += 2 * words
    body = body[:6] + le32(len(body) // 2) + body[10:12] + le32(largest) + body[16:]
    if not placeable:
        return body
    head = le32(0x9AC6CDD7) + le16(0) + le16(0) + le16(0) + le16(width) + le16(height) + le16(96) + le32(0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from('<H', head, i)[0]
    return head + le16(checksum) + body


def dos_eps(postscript, metafile=b'', tiff_bytes=b''):
    offset = 30
    ps_offset = offset
    wmf_offset = ps_offset + len(postscript) if metafile else 0
    tiff_offset = ps_offset + len(postscript) + len(metafile) if tiff_bytes else 0
    return le32(0xC6D3D0C5) + le32(ps_offset) + le32(len(postscript)) + le32(wmf_offset) + le32(len(metafile)) + \
        le32(tiff_offset) + le32(len(tiff_bytes)) + le16(0xFFFF) + postscript + metafile + tiff_bytes


# --- containers --------------------------------------------------------------

def cdr_zip(width=64, height=48):
    data = io.BytesIO()
    with zipfile.ZipFile(data, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, content in (('content/root.dat', b'RIFF\0\0\0\0CDRX'), ('metadata/thumbnails/thumbnail.bmp', dib(width, height)),
                              ('previews/page1.png', png(width * 2, height * 2))):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content)
    return data.getvalue()


def riff_chunk(kind, data):
    return kind + le32(len(data)) + data + (b'\0' if len(data) & 1 else b'')


def cdr_riff(width=64, height=48):
    disp = le32(8) + dib(width, height, with_file_header=False)
    inner = riff_chunk(b'LIST', b'doc ' + riff_chunk(b'mcfg', b'\0' * 16))
    body = b'CDR9' + riff_chunk(b'vrsn', le16(900)) + riff_chunk(b'DISP', disp) + inner
    return b'RIFF' + le32(len(body)) + body


# --- text formats ------------------------------------------------------------

def svg():
    return b'''<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="100" viewBox="0 0 200 100">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#dc1e14"/><stop offset="1" stop-color="#1428d2"/></linearGradient>
  <g id="dot"><circle cx="5" cy="5" r="4" fill="#1428d2"/></g></defs>
  <rect x="0" y="0" width="100" height="100" fill="#dc1e14"/>
  <path d="M110 10 L190 10 C195 40 180 60 150 90 Q130 95 110 90 Z" fill="url(#g)" stroke="black" stroke-width="2"/>
  <g transform="translate(120 30) scale(1.5) rotate(10)"><use xlink:href="#dot" x="10" y="10"/></g>
  <polyline points="10,90 30,70 50,90 70,70" fill="none" stroke="white" stroke-width="3"/>
  <ellipse cx="150" cy="50" rx="20" ry="10" fill="white" opacity="0.5"/>
  <text x="110" y="95" font-size="8">Quorva</text>
</svg>
'''


def dxf():
    lines = ['0', 'SECTION', '2', 'HEADER', '9', '$ACADVER', '1', 'AC1015', '0', 'ENDSEC',
             '0', 'SECTION', '2', 'ENTITIES',
             '0', 'LINE', '8', '0', '10', '0', '20', '0', '11', '100', '21', '50',
             '0', 'CIRCLE', '8', '0', '10', '50', '20', '50', '40', '25',
             '0', 'ARC', '8', '0', '10', '50', '20', '50', '40', '40', '50', '0', '51', '180',
             '0', 'LWPOLYLINE', '8', '0', '90', '4', '70', '1', '10', '0', '20', '0', '10', '100', '20', '0',
             '10', '100', '20', '100', '10', '0', '20', '100',
             '0', 'TEXT', '8', '0', '10', '10', '20', '10', '40', '5', '1', 'Quorva',
             '0', 'ENDSEC', '0', 'EOF']
    return ('\r\n'.join(lines) + '\r\n').encode()


def stl_binary():
    triangles = [((0, 0, 1), (0, 0, 1), (1, 0, 1), (1, 1, 1)), ((0, 0, 1), (0, 0, 1), (1, 1, 1), (0, 1, 1)),
                 ((0, -1, 0), (0, 0, 0), (1, 0, 0), (1, 0, 1)), ((0, -1, 0), (0, 0, 0), (1, 0, 1), (0, 0, 1))]
    out = b'quorva fuzz seed'.ljust(80, b' ') + le32(len(triangles))
    for t in triangles:
        out += b''.join(struct.pack('<3f', *v) for v in t) + b'\0\0'
    return out


def stl_ascii():
    out = 'solid seed\n'
    for normal, a, b, c in [((0, 0, 1), (0, 0, 1), (1, 0, 1), (1, 1, 1)), ((0, -1, 0), (0, 0, 0), (1, 0, 0), (1, 0, 1))]:
        out += ' facet normal %g %g %g\n  outer loop\n' % normal
        for v in (a, b, c):
            out += '   vertex %g %g %g\n' % v
        out += '  endloop\n endfacet\n'
    return (out + 'endsolid seed\n').encode()


def text():
    return ('Quorva fuzz seed\r\nLine two with UTF-8: \u00e9\u00e8\u0103\u021b\r\n' + 'A line of text. ' * 20 + '\r\n').encode()


def code_cpp():
    return b'#include <cstdio>\n// comment\nint main() {\n    const char* s = "str\\"ing";\n    for (int i = 0; i < 10; ++i) printf("%d\\n", i);\n    return 0; /* block */\n}\n'


def code_json():
    return b'{"name": "quorva", "values": [1, 2.5, -3e10, true, null], "nested": {"a": {"b": [{"c": "d"}]}}}\n'


def code_py():
    return b'def f(x):\n    """doc"""\n    return [i * 2 for i in range(x)]  # comment\n\nprint(f(3))\n'


def seeds():
    """(format, extension, bytes) for every seed."""
    out = [
        ('bmp', '.bmp', dib(64, 48)),
        ('png', '.png', png(64, 48)),
        ('png', '.png', png(40, 30, alpha=True)),
        ('gif', '.gif', gif(48, 32)),
        ('tiff', '.tif', tiff(48, 32)),
        ('tiff', '.tif', tiff(40, 30, big_endian=True)),
        ('ico', '.ico', ico(32, 32)),
        ('ico', '.ico', ico(48, 48, inner_png=True)),
        ('psd', '.psd', psd(40, 30)),
        ('eps', '.eps', dos_eps(b'%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n', tiff_bytes=tiff(40, 20))),
        ('eps', '.eps', dos_eps(b'%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n', metafile=wmf())),
        ('cdr', '.cdr', cdr_zip()),
        ('cdr', '.cdr', cdr_riff()),
        ('svg', '.svg', svg()),
        ('dxf', '.dxf', dxf()),
        ('stl', '.stl', stl_binary()),
        ('stl', '.stl', stl_ascii()),
        ('wmf', '.wmf', wmf()),
        ('wmf', '.wmf', wmf(header_words=20)),
        ('emf', '.emf', emf()),
        ('text', '.txt', text()),
        ('code', '.cpp', code_cpp()),
        ('code', '.json', code_json()),
        ('code', '.py', code_py()),
    ]
    picture = jpeg(64, 48)
    if picture:
        out.append(('jpeg', '.jpg', picture))
    return out


# --- hostile, by hand --------------------------------------------------------

def hostile():
    """(format, extension, name, bytes): files made to break a parser or a player."""
    h = []
    big_png = bytearray(png(8, 8))
    big_png[16:24] = be32(0x7FFFFFFF) + be32(0x7FFFFFFF)
    h.append(('png', '.png', 'ihdr-huge', bytes(big_png)))
    h.append(('png', '.png', 'idat-bomb', png(8, 8)[:33] + be32(len(zlib.compress(b'\0' * 50_000_000))) + b'IDAT' +
              zlib.compress(b'\0' * 50_000_000) + be32(0) + png(8, 8)[-12:]))
    bmp = bytearray(dib(8, 8))
    bmp[18:26] = le32(0x7FFFFFFF) + le32(0x80000000)
    h.append(('bmp', '.bmp', 'width-huge-height-intmin', bytes(bmp)))
    bmp = bytearray(dib(8, 8))
    bmp[10:14] = le32(0xFFFFFFF0)
    h.append(('bmp', '.bmp', 'offset-past-end', bytes(bmp)))
    g = bytearray(gif(8, 8, frames=1))
    g[6:10] = le16(65535) + le16(65535)
    h.append(('gif', '.gif', 'screen-65535', bytes(g) [:-1] + (b'!\xf9\x04\x04\x00\x00\x00\x00,' + le16(0) * 2 + le16(65535) * 2 + b'\0' + gif_lzw([0] * 10)) * 200 + b';'))
    t = bytearray(tiff(8, 8))
    t[4:8] = le32(8)
    struct.pack_into('<I', t, 8 + 2 + 12 * 9, 8)  # next IFD is itself
    h.append(('tiff', '.tif', 'ifd-loop', bytes(t)))
    t = bytearray(tiff(8, 8))
    struct.pack_into('<I', t, 8 + 2 + 4, 0x7FFFFFFF)  # width count
    struct.pack_into('<H', t, 8 + 2 + 8, 0xFFFF)
    h.append(('tiff', '.tif', 'width-65535', bytes(t)))
    h.append(('ico', '.ico', 'count-65535', le16(0) + le16(1) + le16(65535) + (bytes(8) + le32(0x7FFFFFFF) + le32(0xFFFFFFF0)) * 50))
    p = bytearray(psd(4, 4))
    p[12:14] = be16(56)
    p[14:22] = be32(300000) + be32(300000)
    h.append(('psd', '.psd', 'huge-56-channels', bytes(p)))
    h.append(('eps', '.eps', 'sections-past-end', le32(0xC6D3D0C5) + le32(30) + le32(0xFFFFFFF0) + le32(0xFFFFFF00) +
              le32(0x7FFFFFFF) + le32(30) + le32(0xFFFFFFFF) + le16(0xFFFF)))
    hostile_pie = wmf(records=wmf_record(0x02FC, 0, 0x1EDC, 0x0014, 0) + wmf_record(0x012D, 0) +
                      wmf_record(0x041B, 100, 100, 0, 0) + wmf_record(0x081A, 0, 0, 0, 0, 32767, 32767, 0x8000, 0x8000))
    hostile_arc = emf(records=emf_record(45, 0, 0, 100_000_000, 100, 0, 0, 0, 0))
    hostile_emf_pie = emf(records=emf_record(47, 0xE2329B00, 0xE2329B00, 500_000_000, 500_000_000, 0, 0, 0, 0))
    h.append(('eps', '.eps', 'wmf-preview-pie', dos_eps(b'%!PS\n', metafile=hostile_pie)))
    h.append(('eps', '.eps', 'emf-as-tiff-preview', dos_eps(b'%!PS\n', tiff_bytes=hostile_emf_pie)))
    zip_bytes = bytearray(cdr_zip())
    end = zip_bytes.rfind(b'PK\x05\x06')
    zip_bytes[end + 8:end + 12] = le16(65535) + le16(65535)
    zip_bytes[end + 16:end + 20] = le32(0xFFFFFFF0)
    h.append(('cdr', '.cdr', 'zip-directory-lies', bytes(zip_bytes)))
    nested = riff_chunk(b'DISP', le32(8) + dib(4, 4, False))
    for _ in range(5000):
        nested = riff_chunk(b'LIST', b'nest' + nested)
    h.append(('cdr', '.cdr', 'riff-deep', b'RIFF' + le32(len(nested) + 4) + b'CDR9' + nested))
    h.append(('svg', '.svg', 'nesting-20000', b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">' +
              b'<g>' * 20000 + b'<rect width="5" height="5"/>' + b'</g>' * 20000 + b'</svg>'))
    laughs = b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10"><defs><path id="a0" d="M0 0 L1 1"/>'
    for i in range(1, 12):
        laughs += b'<g id="a%d">' % i + b''.join(b'<use xlink:href="#a%d"/>' % (i - 1) for _ in range(10)) + b'</g>'
    h.append(('svg', '.svg', 'use-expansion', laughs + b'</defs><use xlink:href="#a11"/></svg>'))
    h.append(('svg', '.svg', 'huge-numbers', b'<svg xmlns="http://www.w3.org/2000/svg" width="1e308" height="-1e308" viewBox="0 0 1e-308 NaN">'
              b'<circle cx="1e308" cy="-1e308" r="1e308" stroke-width="1e308" stroke="red"/></svg>'))
    h.append(('dxf', '.dxf', 'huge-numbers', dxf().replace(b'\r\n100\r\n', b'\r\n1e308\r\n').replace(b'\r\n25\r\n', b'\r\nNaN\r\n')))
    h.append(('dxf', '.dxf', 'many-circles', b'0\r\nSECTION\r\n2\r\nENTITIES\r\n' + b'0\r\nCIRCLE\r\n10\r\n0\r\n20\r\n0\r\n40\r\n1e9\r\n' * 50000 +
              b'0\r\nENDSEC\r\n0\r\nEOF\r\n'))
    s = bytearray(stl_binary())
    s[80:84] = le32(0x7FFFFFFF)
    h.append(('stl', '.stl', 'count-intmax', bytes(s)))
    h.append(('stl', '.stl', 'ascii-nan', stl_ascii().replace(b'vertex 1', b'vertex nan').replace(b'vertex 0', b'vertex 1e308')))
    h.append(('wmf', '.wmf', 'pie-16-bit-range', hostile_pie))
    polygons = wmf_record(0x02FC, 0, 0x1EDC, 0x0014, 0) + wmf_record(0x012D, 0)
    state = 12345
    for _ in range(20):
        points = []
        for _ in range(60000):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            points.append((state >> 8) % 200)
        polygons += wmf_record(0x0324, 30000, *points)
    h.append(('wmf', '.wmf', 'polygons-20x30000', wmf(records=polygons)))
    h.append(('emf', '.emf', 'arc-100m', hostile_arc))
    h.append(('emf', '.emf', 'arc-10m', emf(records=emf_record(45, 0xFFB3B4C0, 0, 5_000_000, 100, 0, 0, 0, 0))))
    h.append(('emf', '.emf', 'pie-5e8', hostile_emf_pie))
    h.append(('text', '.txt', 'one-long-line', b'x' * 400_000))
    h.append(('text', '.txt', 'utf16-odd', b'\xff\xfe' + 'text'.encode('utf-16-le') + b'\0'))
    h.append(('text', '.txt', 'invalid-utf8-nul', bytes(range(256)) * 64))
    h.append(('code', '.json', 'nesting-100000', b'[' * 100000 + b']' * 100000))
    h.append(('code', '.cpp', 'unterminated', b'/* ' + b'"' * 10000 + b'\\' * 1000))
    return h

"""Seeds and hostile files for the formats shown since the first fuzzing run:
PDF (through the test pdfium.dll the runner puts beside the plug-in), animated
GIF, fonts and audio and video. Everything is deterministic; the media seeds
need ffmpeg and are left out without it."""

import shutil
import struct
import subprocess
import tempfile

from seeds import be16, be32, gif_lzw, le16, le32


# --- PDF ---------------------------------------------------------------------

def pdf(pages=None, tree=None, trailer_extra=b'', objects_extra=None, startxref=None):
    """A PDF in the syntax our test library reads: catalog, page tree, pages
    with MediaBoxes, an xref table and a trailer. `pages` lists MediaBoxes;
    `tree` replaces the pages node's dictionary."""
    pages = ['0 0 612 792'] if pages is None else pages
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>']
    kids = b' '.join(b'%d 0 R' % (index + 3) for index in range(len(pages)))
    objects.append(tree or b'<< /Type /Pages /Kids [ ' + kids + b' ] /Count %d >>' % len(pages))
    for box in pages:
        objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [' + box.encode() + b'] /Resources << >> >>')
    objects += objects_extra or []
    out = b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n'
    offsets = []
    for index, body in enumerate(objects):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % (index + 1) + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f\r\n' % (len(objects) + 1)
    out += b''.join(b'%010d 00000 n\r\n' % offset for offset in offsets)
    out += b'trailer\n<< /Size %d /Root 1 0 R' % (len(objects) + 1) + trailer_extra + b' >>\n'
    return out + b'startxref\n%d\n%%%%EOF\n' % (xref if startxref is None else startxref)


def pdf_nested(depth):
    """Pages nodes nested `depth` deep above a single page."""
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>']
    for level in range(depth):
        parent = b' /Parent %d 0 R' % (level + 1) if level else b''
        objects.append(b'<< /Type /Pages /Kids [ %d 0 R ] /Count 1' % (level + 3) + parent + b' >>')
    objects.append(b'<< /Type /Page /Parent %d 0 R /MediaBox [0 0 300 200] >>' % (depth + 1))
    out = b'%PDF-1.4\n'
    offsets = []
    for index, body in enumerate(objects):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % (index + 1) + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f\r\n' % (len(objects) + 1)
    out += b''.join(b'%010d 00000 n\r\n' % offset for offset in offsets)
    return out + b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)


# --- animated GIF ------------------------------------------------------------

def gif_frames(width, height, frames, loop=True, local_palettes=False):
    """`frames`: (delay in hundredths or None for no control block, disposal,
    left, top, frame width, frame height) per frame."""
    palette = bytearray(768)
    palette[0:12] = bytes((220, 30, 20, 20, 40, 210, 255, 255, 255, 0, 0, 0))
    out = b'GIF89a' + le16(width) + le16(height) + bytes((0xF7, 2, 0)) + bytes(palette)
    if loop:
        out += b'!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for number, (delay, disposal, left, top, frame_width, frame_height) in enumerate(frames):
        if delay is not None:
            out += b'!\xf9\x04' + bytes(((disposal & 7) << 2 | 1,)) + le16(delay) + bytes((3, 0))
        packed = 0
        local = b''
        if local_palettes:
            packed = 0x80 | 1  # four colours
            local = bytes(((number * 60) % 256, 90, 200 - number * 30 % 200)) + bytes((255, 255, 255, 0, 0, 0, 30, 200, 30))
        indices = [(x // max(1, frame_width // 3) + number) % 3 for y in range(frame_height) for x in range(frame_width)]
        out += b',' + le16(left) + le16(top) + le16(frame_width) + le16(frame_height) + bytes((packed,)) + local + \
            gif_lzw(indices)
    return out + b';'


# --- fonts -------------------------------------------------------------------

def _checksum(data):
    data += b'\0' * (-len(data) % 4)
    return sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF


def _glyph(width, shape):
    """A simple glyph of one contour: a box, or a triangle when `shape` is odd."""
    if shape % 2:
        points = [(50, 0), (width - 50, 0), (width // 2, 700)]
    else:
        points = [(50, 0), (width - 50, 0), (width - 50, 700), (50, 700)]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack('>hhhhh', 1, min(xs), min(ys), max(xs), max(ys)) + be16(len(points) - 1) + be16(0)
    out += bytes([1] * len(points))
    last = 0
    for x in xs:
        out += struct.pack('>h', x - last)
        last = x
    last = 0
    for y in ys:
        out += struct.pack('>h', y - last)
        last = y
    return out + b'\0' * (len(out) % 2)


def _name_table(family):
    strings = [(1, family), (2, 'Regular'), (3, family + ' fuzz seed'), (4, family + ' Regular'),
               (6, family.replace(' ', '') + '-Regular')]
    records, storage = b'', b''
    for name_id, text in strings:
        encoded = text.encode('utf-16-be')
        records += struct.pack('>HHHHHH', 3, 1, 0x409, name_id, len(encoded), len(storage))
        storage += encoded
    return struct.pack('>HHH', 0, len(strings), 6 + len(records)) + records + storage


def font_tables(family):
    """The tables of a small TrueType font: ASCII 0x20..0x7E mapped to glyphs
    1..95 (boxes and triangles of varying width), glyph 0 the missing glyph."""
    glyphs, advances = [_glyph(500, 0)], [500]
    for code in range(0x20, 0x7F):
        width = 0 if code == 0x20 else 300 + (code % 7) * 60
        advances.append(width if width else 250)
        glyphs.append(b'' if code == 0x20 else _glyph(width, code))
    count = len(glyphs)
    offsets, glyf = [], b''
    for glyph in glyphs:
        offsets.append(len(glyf))
        glyf += glyph
    offsets.append(len(glyf))
    loca = b''.join(be16(offset // 2) for offset in offsets)
    hmtx = b''.join(struct.pack('>Hh', advance, 50) for advance in advances)
    # cmap: format 4, one segment 0x20..0x7E to glyphs 1..95 and the closing one.
    segments = [(0x20, 0x7E, 1 - 0x20), (0xFFFF, 0xFFFF, 1)]
    seg_count = len(segments)
    subtable = struct.pack('>HHHHHHH', 4, 0, 0, seg_count * 2, 4, 1, 0)
    subtable += b''.join(be16(end) for _, end, _ in segments) + be16(0)
    subtable += b''.join(be16(start) for start, _, _ in segments)
    subtable += b''.join(struct.pack('>h', delta if delta < 0x8000 else delta - 0x10000) for _, _, delta in segments)
    subtable += b''.join(be16(0) for _ in segments)
    subtable = subtable[:2] + be16(len(subtable)) + subtable[4:]
    cmap = struct.pack('>HHHHI', 0, 1, 3, 1, 12) + subtable
    head = struct.pack('>IIIIHHqqhhhhHHhhh', 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                       0, -200, 1000, 800, 0, 8, 2, 0, 0)
    hhea = struct.pack('>Ihhh' + 'H' + 'hhhhhh' + 'hhhh' + 'hH', 0x00010000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0,
                       0, 0, 0, 0, 0, count)
    maxp = struct.pack('>I' + 'H' * 14, 0x00010000, count, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    os2 = struct.pack('>HhHHH' + 'h' * 11, 3, 500, 400, 5, 0, 650, 600, 0, 75, 650, 600, 0, 350, 50, 250, 0)
    os2 += bytes(10) + struct.pack('>IIII', 1, 0, 0, 0) + b'QRVA'
    os2 += struct.pack('>HHHhhhHHII', 0x40, 0x20, 0x7E, 800, -200, 0, 800, 200, 1, 0)
    os2 += struct.pack('>hhHHH', 500, 700, 0, 0x20, 1)
    post = struct.pack('>IihhIIIII', 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    return [(b'OS/2', os2), (b'cmap', cmap), (b'glyf', glyf), (b'head', head), (b'hhea', hhea),
            (b'hmtx', hmtx), (b'loca', loca), (b'maxp', maxp), (b'name', _name_table(family)), (b'post', post)]


def sfnt(tables, base=0, version=0x00010000):
    """An sfnt of `tables` whose table offsets count from `base` bytes before it
    (a font inside a collection)."""
    count = len(tables)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack('>IHHHH', version, count, power * 16, power.bit_length() - 1, count * 16 - power * 16)
    offset = base + len(header) + 16 * count
    directory, data = b'', b''
    for tag, body in tables:
        directory += tag + struct.pack('>III', _checksum(body), offset + len(data), len(body))
        data += body + b'\0' * (-len(body) % 4)
    font = bytearray(header + directory + data)
    head_at = font.find(b'head', 12, 12 + 16 * count)
    if head_at >= 0:
        head_offset = struct.unpack_from('>I', font, head_at + 8)[0] - base
        struct.pack_into('>I', font, head_offset + 8, (0xB1B0AFBA - _checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


def ttc(families):
    header_size = 12 + 4 * len(families)
    fonts, offsets, at = [], [], header_size
    for family in families:
        font = sfnt(font_tables(family), base=at)
        offsets.append(at)
        fonts.append(font)
        at += len(font)
    return b'ttcf' + be32(0x00010000) + be32(len(families)) + b''.join(be32(o) for o in offsets) + b''.join(fonts)


# --- audio and video ---------------------------------------------------------

def media():
    """Tiny clips made by ffmpeg, by name; empty without ffmpeg."""
    if not shutil.which('ffmpeg'):
        return {}
    run = ['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-fflags', '+bitexact']
    video = ['-c:v', 'libx264', '-preset', 'veryfast', '-threads', '1', '-pix_fmt', 'yuv420p', '-b:v', '20k',
             '-map_metadata', '-1', '-flags:v', '+bitexact']
    out = {}
    with tempfile.TemporaryDirectory() as folder:
        jobs = [
            ('seed.wav', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=0.3:sample_rate=8000', '-ac', '1',
                          '-c:a', 'pcm_u8']),
            ('seed.mp3', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=0.5:sample_rate=8000', '-ac', '1',
                          '-c:a', 'libmp3lame', '-b:a', '8k', '-id3v2_version', '3', '-metadata', 'title=Seed']),
            ('seed.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=1', '-f', 'lavfi', '-i',
                          'sine=frequency=440:duration=1:sample_rate=8000'] + video +
             ['-c:a', 'aac', '-b:a', '8k', '-ac', '1', '-shortest', '-flags:a', '+bitexact']),
            ('seed.mkv', ['-i', folder + '/seed.mp4', '-c', 'copy', '-map_metadata', '-1']),
            ('soundless.mkv', ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=1'] + video),
        ]
        for name, arguments in jobs:
            path = folder + '/' + name
            if subprocess.run(run + arguments + [path], capture_output=True).returncode == 0:
                out[name] = open(path, 'rb').read()
    return out


def seeds():
    """(format, extension, bytes) for every seed of these formats."""
    out = [
        ('pdf', '.pdf', pdf(['0 0 612 792', '0 0 792 612', '0 0 300 300'])),
        ('pdf', '.pdf', pdf_nested(3)),
        ('pdf', '.ai', pdf(['0 0 400 300'])),
        ('gif', '.gif', gif_frames(40, 30, [(5, 1, 0, 0, 40, 30), (20, 2, 10, 5, 20, 15), (0, 3, 30, 20, 10, 10),
                                            (100, 0, 0, 0, 40, 30)])),
        ('gif', '.gif', gif_frames(24, 24, [(None, 0, 0, 0, 24, 24), (None, 0, 4, 4, 16, 16)], loop=False)),
        ('gif', '.gif', gif_frames(32, 16, [(7, 1, 0, 0, 32, 16), (3, 1, 0, 0, 16, 16), (65535, 2, 16, 0, 16, 16)],
                                   local_palettes=True)),
        ('font', '.ttf', sfnt(font_tables('Quorva Fuzz Sans'))),
        ('font', '.otf', sfnt(font_tables('Quorva Fuzz Open'))),
        ('font', '.ttc', ttc(['Quorva Fuzz One', 'Quorva Fuzz Two'])),
    ]
    clips = media()
    for name in ('seed.wav', 'seed.mp3', 'seed.mp4', 'seed.mkv'):
        if name in clips:
            out.append(('media', name[name.rfind('.'):], clips[name]))
    return out


# --- hostile, by hand --------------------------------------------------------

def _ebml_size(value, length=8):
    return bytes([1 << (8 - length)]) + value.to_bytes(length - 1, 'big')


# Hostile inputs that hold this Wine's player for the watchdog's full minute:
# full runs take them, the CI slice (run.py --skip-slow) leaves them out.
SLOW = {'video-without-sound'}


def hostile():
    """(format, extension, name, bytes)."""
    h = []
    h.append(('pdf', '.pdf', 'page-tree-cycle', pdf(tree=b'<< /Type /Pages /Kids [ 2 0 R 3 0 R ] /Count 2 >>')))
    h.append(('pdf', '.pdf', 'count-intmax', pdf(tree=b'<< /Type /Pages /Kids [ 3 0 R ] /Count 2147483647 >>')))
    h.append(('pdf', '.pdf', 'count-negative', pdf(tree=b'<< /Type /Pages /Kids [ 3 0 R ] /Count -5 >>')))
    h.append(('pdf', '.pdf', 'nested-5000', pdf_nested(5000)))
    h.append(('pdf', '.pdf', 'mediabox-hostile', pdf(['0 0 0 0', '1e39 0 1e39 792', '0 0 14400 1', '0 0 -612 -792',
                                                      'nan nan nan nan', '0 0 3e38 3e38', '0 0 1 14400'])))
    h.append(('pdf', '.pdf', 'startxref-past-end', pdf(startxref=0x7FFFFFFF)))
    h.append(('pdf', '.pdf', 'startxref-inside-object', pdf(startxref=20)))
    h.append(('pdf', '.pdf', 'encrypted', pdf(trailer_extra=b' /Encrypt 4 0 R /ID [<01> <01>]', objects_extra=[
        b'<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <00> /U <00> >>'])))
    xref_lies = bytearray(pdf(['0 0 612 792'] * 3))
    at = xref_lies.find(b'xref\n0 ')
    xref_lies[at:at + 8] = b'xref\n0 9'
    h.append(('pdf', '.pdf', 'xref-count-lies', bytes(xref_lies).replace(b'/Size 6', b'/Size 99999999')))
    h.append(('pdf', '.pdf', 'kids-20000', pdf(tree=b'<< /Type /Pages /Kids [ ' + b'3 0 R ' * 20000 + b'] /Count 20000 >>')))

    h.append(('gif', '.gif', 'frames-3000-delay-0', gif_frames(4, 4, [(0, 2, 0, 0, 4, 4)] * 3000)))
    h.append(('gif', '.gif', 'frames-outside-screen', gif_frames(16, 16, [(10, 1, 65000, 65000, 16, 16),
                                                                           (10, 1, 8, 8, 65535, 2),
                                                                           (10, 1, 0, 0, 0, 0)])))
    truncated = gif_frames(32, 32, [(10, 1, 0, 0, 32, 32)] * 4)
    h.append(('gif', '.gif', 'cut-inside-second-frame', truncated[:len(truncated) * 3 // 8]))
    garbage = bytearray(gif_frames(16, 16, [(10, 1, 0, 0, 16, 16)] * 2))
    first_image = garbage.find(b',', 800)
    garbage[first_image + 10] = 12  # an LZW minimum code size above 11
    h.append(('gif', '.gif', 'lzw-code-size-12', bytes(garbage)))
    no_trailer = gif_frames(8, 8, [(10, 1, 0, 0, 8, 8)] * 2)[:-1]
    h.append(('gif', '.gif', 'extension-blocks-only', no_trailer + b'!\xfe' + (b'\xff' + b'x' * 255) * 4000 + b'\0;'))

    h.append(('font', '.ttf', 'tables-65535', struct.pack('>IHHHH', 0x00010000, 65535, 0, 0, 0) + bytes(64)))
    overflow = bytearray(sfnt(font_tables('Quorva Overflow')))
    struct.pack_into('>II', overflow, 12 + 16 * 2 + 8, 0xFFFFFFF0, 0x20)  # glyf wraps round 4 GB
    h.append(('font', '.ttf', 'table-offset-wraps', bytes(overflow)))
    tables = dict(font_tables('Quorva Hostile'))
    tables[b'name'] = struct.pack('>HHH', 0, 0xFFFF, 6) + struct.pack('>HHHHHH', 3, 1, 0x409, 1, 0xFFFF, 0xFFF0)
    h.append(('font', '.ttf', 'name-count-65535', sfnt(sorted(tables.items()))))
    tables = dict(font_tables('Quorva Hostile'))
    tables[b'maxp'] = tables[b'maxp'][:4] + be16(65535) + tables[b'maxp'][6:]
    tables[b'glyf'] = struct.pack('>hhhhh', 0x7FFF, 0, 0, 1000, 1000) + be16(0xFFFF) * 8
    h.append(('font', '.ttf', 'glyphs-65535-contours-32767', sfnt(sorted(tables.items()))))
    tables = dict(font_tables('Quorva Hostile'))
    tables[b'cmap'] = struct.pack('>HHHHI', 0, 1, 3, 1, 12) + struct.pack('>HHHH', 4, 0xFFFF, 0, 0xFFFE)
    h.append(('font', '.otf', 'cmap-segments-32767', sfnt(sorted(tables.items()))))
    h.append(('font', '.ttc', 'collection-count-intmax', b'ttcf' + be32(0x00010000) + be32(0x7FFFFFFF) + be32(12) * 8))
    h.append(('font', '.ttc', 'collection-points-at-itself', b'ttcf' + be32(0x00010000) + be32(2) + be32(0) + be32(4)))

    wav = b'WAVEfmt ' + le32(16) + struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8) + b'data' + le32(0xFFFFFFF0) + b'\x80' * 64
    h.append(('media', '.wav', 'data-size-4gb', b'RIFF' + le32(0xFFFFFFFF) + wav))
    h.append(('media', '.wav', 'format-zero-channels', b'RIFF' + le32(44) + b'WAVEfmt ' + le32(16) +
              struct.pack('<HHIIHH', 1, 0, 0, 0, 0, 0) + b'data' + le32(8) + bytes(8)))
    h.append(('media', '.mp3', 'id3-size-huge', b'ID3\x03\x00\x00\x7f\x7f\x7f\x7f' + bytes(64) +
              b'\xff\xfb\x10\xc4' + bytes(200)))
    h.append(('media', '.mp3', 'frame-sync-only', b'\xff\xfb\x90\x64' * 5000))
    h.append(('media', '.mp4', 'moov-size-huge', be32(24) + b'ftypisom' + be32(0x200) + b'isomiso2' +
              be32(1) + b'moov' + struct.pack('>Q', 0xFFFFFFFFFFFFFF00) + be32(0x7FFFFFFF) + b'trak' + bytes(64)))
    h.append(('media', '.mp4', 'boxes-nested-deep', be32(24) + b'ftypisom' + be32(0x200) + b'isomiso2' +
              b''.join(be32(8 + 8 * (2000 - level)) + b'moov' for level in range(2000))))
    # A valid clip, but a video without sound has held this Wine's player (docs/ROBUSTNESS.md).
    soundless = media().get('soundless.mkv')
    if soundless:
        h.append(('media', '.mkv', 'video-without-sound', soundless))
    h.append(('media', '.mkv', 'ebml-sizes-huge', b'\x1a\x45\xdf\xa3' + _ebml_size(0xFFFFFFFFFFFF) + b'\x42\x82' +
              b'\x88matroska' + b'\x18\x53\x80\x67' + _ebml_size(0xFFFFFFFFFFFFFE) +
              (b'\x1f\x43\xb6\x75' + _ebml_size(0xFFFFFFFFFFFF)) * 200))

    # The third round's shapes: a style sheet whose every rule matches every
    # element, a TIFF tag claiming 512 M characters in a 37 KB file, a
    # 600,000-character line in a coloured file, a million empty lines and
    # half a megabyte of tabs.
    h.append(('svg', '.svg', 'style-rules-20000-by-elements-20000',
              b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><style>' + b'.a{fill:#c00}' * 20000 +
              b'</style>' + b''.join(b'<rect class="a" x="%d" y="%d" width="1" height="1"/>' % (i % 100, i // 200)
                                    for i in range(20000)) + b'</svg>'))
    h.append(('tiff', '.tif', 'software-count-512m', _tiff_with_software(512 << 20) + bytes(37000)))
    h.append(('code', '.json', 'line-600000', b'{"a": "' + b'x' * 600000 + b'"}\n'))
    h.append(('text', '.txt', 'empty-lines-1000000', b'\n' * 1000000))
    h.append(('text', '.txt', 'tabs-500k', b'\t' * 500000))
    return h


def _tiff_with_software(count):
    """An 8 x 8 grey TIFF whose Software tag claims `count` characters at offset 8."""
    entries = [(256, 3, 1, 8), (257, 3, 1, 8), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 0),
               (277, 3, 1, 1), (278, 3, 1, 8), (279, 4, 1, 64), (305, 2, count, 8)]
    pixels_at = 8 + 2 + 12 * len(entries) + 4
    out = b'II' + le16(42) + le32(8) + le16(len(entries))
    for tag, kind, number, value in entries:
        value = pixels_at if tag == 273 else value
        field = le16(value) + b'\0\0' if kind == 3 else le32(value)
        out += le16(tag) + le16(kind) + le32(number) + field
    return out + le32(0) + bytes(range(0, 256, 4))

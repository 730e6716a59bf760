"""Seeds and hostile files for the pictures our own decoders read: JPEG in
its codings (libjpeg-turbo's cjpeg and ImageMagick make them; left out
without them), JPEG and PNG with ICC profiles, and camera RAW containers
built from their public layouts around a small JPEG. Deterministic."""

import shutil
import struct
import subprocess
import tempfile
import zlib

from seeds import be16, be32, le16, le32

ICC = '/usr/share/color/icc/compatibleWithAdobeRGB1998.icc'


def _ppm(width, height):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 255) // width, (y * 255) // height, ((x + y) * 7) & 255))
    return b'P6\n%d %d\n255\n' % (width, height) + bytes(pixels)


def _run(tool, args, data):
    if not shutil.which(tool):
        return None
    with tempfile.TemporaryDirectory() as folder:
        source, target = folder + '/in.ppm', folder + '/out'
        with open(source, 'wb') as out:
            out.write(data)
        subprocess.run([tool] + [a.replace('IN', source).replace('OUT', target) for a in args], check=True,
                       capture_output=True)
        with open(target, 'rb') as result:
            return result.read()


def jpeg(width=96, height=64, *options):
    return _run('cjpeg', list(options) + ['-outfile', 'OUT', 'IN'], _ppm(width, height))


def _magick(width, height, *options, ext='jpg'):
    return _run('convert', ['IN'] + list(options) + [ext + ':OUT'], _ppm(width, height))


# --- RAW containers ------------------------------------------------------------

def tiff(directories, blobs, big=False, magic=42):
    """directories: lists of (tag, type, count, value); a value or count of
    ('dir', n), ('blob', n) or ('len', n) is resolved once laid out; a
    directory's last element may be ('next', ref)."""
    pack16 = be16 if big else le16
    pack32 = be32 if big else le32
    at, dir_at, blob_at = 8, [], []
    for entries in directories:
        dir_at.append(at)
        at += 2 + 12 * len([e for e in entries if e[0] != 'next']) + 4
    for blob in blobs:
        blob_at.append(at)
        at += len(blob)

    def resolve(value):
        if isinstance(value, tuple):
            kind, index = value
            return {'dir': dir_at, 'blob': blob_at}[kind][index] if kind != 'len' else len(blobs[index])
        return value
    out = (b'MM' if big else b'II') + pack16(magic) + pack32(dir_at[0] if dir_at else 0)
    for entries in directories:
        plain = [e for e in entries if e[0] != 'next']
        following = [e[1] for e in entries if e[0] == 'next']
        out += pack16(len(plain))
        for tag, kind, count, value in plain:
            out += pack16(tag) + pack16(kind) + pack32(resolve(count))
            out += pack16(resolve(value)) + pack16(0) if kind == 3 else pack32(resolve(value))
        out += pack32(resolve(following[0]) if following else 0)
    return out + b''.join(blobs)


def sub_ifd_raw(thumb, preview, orientation=1, big=False):
    return tiff([[(0x0112, 3, 1, orientation), (0x014A, 4, 1, ('dir', 1)), (0x0201, 4, 1, ('blob', 0)),
                  (0x0202, 4, 1, ('len', 0))],
                 [(0x0103, 3, 1, 7), (0x0111, 4, 1, ('blob', 1)), (0x0117, 4, 1, ('len', 1))]], [thumb, preview], big)


def cr2_like(thumb, preview):
    return tiff([[(0x0103, 3, 1, 6), (0x0111, 4, 1, ('blob', 1)), (0x0117, 4, 1, ('len', 1)), ('next', ('dir', 1))],
                 [(0x0201, 4, 1, ('blob', 0)), (0x0202, 4, 1, ('len', 0))]], [thumb, preview])


def rw2_like(thumb, preview):
    return tiff([[(0x002E, 7, ('len', 1), ('blob', 1)), (0x0201, 4, 1, ('blob', 0)), (0x0202, 4, 1, ('len', 0))]],
                [thumb, preview], magic=0x55)


def mrw(tiff_bytes):
    blocks = b'\0PRD' + be32(24) + bytes(24) + b'\0TTW' + be32(len(tiff_bytes)) + tiff_bytes
    return b'\0MRM' + be32(len(blocks)) + blocks


def raf(preview):
    head = b'FUJIFILMCCD-RAW 0201FF383501'.ljust(84, b'\0') + be32(160) + be32(len(preview))
    return head.ljust(160, b'\0') + preview


def box(kind, payload):
    return be32(len(payload) + 8) + kind + payload


CANON_METADATA = bytes.fromhex('85c0b687820f11e08111f4ce462b6a48')
CANON_PREVIEW = bytes.fromhex('eaf42b5e1c984b88b9fbb7dc406e4d16')


def cr3(thumb, preview):
    thmb = box(b'THMB', bytes(4) + be16(160) + be16(120) + be32(len(thumb)) + be16(1) + be16(0) + thumb)
    moov = box(b'moov', box(b'mvhd', bytes(100)) + box(b'uuid', CANON_METADATA + box(b'CMT1', b'II*\0') + thmb))
    prvw = box(b'PRVW', bytes(4) + be16(1) + be16(1620) + be16(1080) + be16(1) + be32(len(preview)) + preview)
    return box(b'ftyp', b'crx ' + be32(1) + b'crx isom') + moov + box(b'uuid', CANON_PREVIEW + bytes(8) + prvw) + \
        box(b'mdat', bytes(64))


def claiming(jpeg_bytes, width, height):
    """The JPEG with its frame header's size replaced."""
    data = bytearray(jpeg_bytes)
    for i in range(2, len(data) - 9):
        if data[i] == 0xFF and 0xC0 <= data[i + 1] <= 0xCF and data[i + 1] not in (0xC4, 0xC8, 0xCC):
            data[i + 5:i + 9] = be16(height) + be16(width)
            break
    return bytes(data)


def _jpeg_with_app2(jpeg_bytes, chunks):
    """A JPEG with the given APP2 payloads (each after "ICC_PROFILE\\0") after SOI."""
    segments = b''.join(b'\xff\xe2' + be16(len(chunk) + 16) + b'ICC_PROFILE\0' + chunk for chunk in chunks)
    return jpeg_bytes[:2] + segments + jpeg_bytes[2:]


def seeds():
    """(format, extension, bytes); empty without cjpeg."""
    small, big = jpeg(48, 32), jpeg(160, 112)
    if not small or not big:
        return []
    out = [('jpeg', '.jpg', big), ('jpeg', '.jpg', jpeg(160, 112, '-progressive')),
           ('jpeg', '.jpg', jpeg(160, 112, '-arithmetic')), ('jpeg', '.jpg', jpeg(96, 64, '-restart', '1'))]
    if shutil.which('convert') and shutil.which('cjpeg'):
        out.append(('jpeg', '.jpg', _magick(96, 64, '-colorspace', 'CMYK')))
        try:
            out.append(('jpeg', '.jpg', _magick(96, 64, '-profile', ICC)))
            out.append(('png', '.png', _magick(64, 48, '-profile', ICC, ext='png')))
        except subprocess.CalledProcessError:
            pass
    out += [('raw', '.nef', sub_ifd_raw(small, big, 6)), ('raw', '.dng', sub_ifd_raw(small, big, 1, big=True)),
            ('raw', '.cr2', cr2_like(small, big)), ('raw', '.rw2', rw2_like(small, big)),
            ('raw', '.mrw', mrw(sub_ifd_raw(small, big))), ('raw', '.raf', raf(big)), ('raw', '.cr3', cr3(small, big))]
    return out


def hostile():
    """(format, extension, name, bytes); empty without cjpeg."""
    small, big = jpeg(48, 32), jpeg(160, 112)
    if not small or not big:
        return []
    h = []
    h.append(('raw', '.nef', 'ifd-loop', tiff([[(0x014A, 4, 1, ('dir', 0)), (0x0201, 4, 1, ('blob', 0)),
                                                   (0x0202, 4, 1, ('len', 0)), ('next', ('dir', 0))]], [small])))
    h.append(('raw', '.nef', 'offsets-past-end', tiff([[(0x0201, 4, 1, 0x7FFFFFF0), (0x0202, 4, 1, 0x7FFFFFF0),
                                                          (0x014A, 4, 64, 0x7FFFFF00)]], [])))
    h.append(('raw', '.nef', 'preview-claims-65535-square', sub_ifd_raw(small, claiming(big, 65535, 65535))))
    h.append(('raw', '.raf', 'offset-past-end', raf(big)[:84] + be32(0x7FFFFFFF) + be32(0x7FFFFFFF) + raf(big)[92:]))
    h.append(('raw', '.cr3', 'box-sizes-lie', box(b'ftyp', b'crx ' + be32(1)) + be32(0xFFFFFFF0) + b'uuid' +
              CANON_PREVIEW + bytes(8) + be32(1) + b'PRVW' + bytes(64)))
    h.append(('raw', '.cr3', 'boxes-nested-deep', box(b'ftyp', b'crx ' + be32(1)) +
              (be32(0x7FFFFFFF) + b'moov') * 5000))
    h.append(('jpeg', '.jpg', 'claims-65535-square', claiming(big, 65535, 65535)))
    h.append(('jpeg', '.jpg', 'icc-tag-count-huge', _jpeg_with_app2(big, [bytes([1, 1]) + be32(200) + bytes(32) +
                                                                          b'acsp' + bytes(88) + be32(0x7FFFFFFF)])))
    h.append(('jpeg', '.jpg', 'icc-chunks-missing', _jpeg_with_app2(big, [bytes([1, 3]) + bytes(300),
                                                                          bytes([3, 3]) + bytes(300)])))
    bomb = zlib.compress(bytes(64 << 20), 9)
    png_head = b'\x89PNG\r\n\x1a\n' + be32(13) + b'IHDR' + be32(8) + be32(8) + bytes([8, 2, 0, 0, 0])
    png_head += be32(zlib.crc32(png_head[12:]) & 0xFFFFFFFF)
    iccp = b'bomb\0\0' + bomb
    h.append(('png', '.png', 'iccp-inflates-to-64mb', png_head + be32(len(iccp)) + b'iCCP' + iccp +
              be32(zlib.crc32(b'iCCP' + iccp) & 0xFFFFFFFF) + be32(0) + b'IEND' + be32(0xAE426082)))
    return h

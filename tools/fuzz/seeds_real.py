"""Real-world seeds: files written by the encoders and packages Debian ships
(ImageMagick, ffmpeg with x264, MPEG-4, MJPEG, AAC, MP3, FLAC and PCM, iconv,
fonts-dejavu-core, fonts-liberation2, iso-codes, adwaita-icon-theme), made
when a run starts (run.py --real) and never committed. Each source is left
out when its tool or package is missing; the names say what made each seed.
Formats no Debian tool writes here (WMF, EMF, EPS, CorelDRAW, DXF, STL, PDF)
keep the seeds of our own writers."""

import glob
import os
import shutil
import subprocess
import tempfile

FONTS = ['/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
         '/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf',
         '/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf']
JSON = '/usr/share/iso-codes/json/iso_3166-1.json'
ICONS = '/usr/share/icons/Adwaita/scalable/*/*.svg'
PYTHON_SOURCE = '/usr/lib/python3.11/json/decoder.py'
C_SOURCE = '/usr/include/stdio.h'


def _run(command):
    return subprocess.run(command, capture_output=True).returncode == 0


def _pictures(folder):
    """ImageMagick's writers: (format, extension, file name, arguments)."""
    picture = ['-seed', '3', '-size', '96x64', 'plasma:fractal']
    jobs = [
        ('png', '.png', 'magick-rgb.png', picture),
        ('png', '.png', 'magick-interlaced-16bit.png', picture + ['-depth', '16', '-interlace', 'PNG']),
        ('png', '.png', 'magick-palette-alpha.png', picture + ['-colors', '40', '-alpha', 'set', '-channel', 'A',
                                                               '-evaluate', 'set', '60%']),
        ('jpeg', '.jpg', 'magick-progressive.jpg', picture + ['-interlace', 'JPEG', '-quality', '80']),
        ('jpeg', '.jpg', 'magick-cmyk.jpg', picture + ['-colorspace', 'CMYK']),
        ('bmp', '.bmp', 'magick-rle8.bmp', picture + ['-colors', '200', '-compress', 'RLE', 'BMP3:']),
        ('tiff', '.tif', 'magick-lzw.tif', picture + ['-compress', 'LZW']),
        ('tiff', '.tif', 'magick-zip-msb.tif', picture + ['-compress', 'Zip', '-define', 'tiff:endian=msb']),
        ('tiff', '.tif', 'magick-pages.tif', picture + ['(', '+clone', '-negate', ')']),
        ('ico', '.ico', 'magick-sizes.ico', picture + ['-define', 'icon:auto-resize=48,32,16']),
        ('psd', '.psd', 'magick-layers.psd', picture + ['(', '+clone', '-flip', ')']),
        ('gif', '.gif', 'magick-frames-previous.gif', ['-delay', '8', '-dispose', 'previous', '-seed', '5', '-size',
                                                       '40x30', 'plasma:fractal', 'plasma:fractal', 'plasma:fractal',
                                                       '-colors', '64']),
        ('gif', '.gif', 'magick-layers-optimized.gif', ['-delay', '5', '-seed', '9', '-size', '48x32',
                                                        'plasma:fractal', '(', '+clone', '-roll', '+4+0', ')',
                                                        '(', '+clone', '-roll', '+4+0', ')', '-layers', 'optimize']),
    ]
    out = []
    if not shutil.which('convert'):
        return out
    for fmt, ext, name, arguments in jobs:
        path = os.path.join(folder, name)
        target = arguments[-1] + path if arguments[-1].endswith(':') else path
        if _run(['convert'] + (arguments[:-1] if arguments[-1].endswith(':') else arguments) + [target]):
            out.append((fmt, ext, name, path))
    return out


def _media(folder):
    """ffmpeg's encoders, one second or less of 64 x 48 test picture and tone."""
    if not shutil.which('ffmpeg'):
        return []
    run = ['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-fflags', '+bitexact']
    video = ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=1']
    tone = ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=1:sample_rate=8000']
    jobs = [
        ('x264-aac.mp4', video + tone + ['-c:v', 'libx264', '-preset', 'veryfast', '-threads', '1', '-pix_fmt',
                                         'yuv420p', '-c:a', 'aac', '-b:a', '8k', '-ac', '1', '-shortest']),
        ('mpeg4-mp3.avi', video + tone + ['-c:v', 'mpeg4', '-c:a', 'libmp3lame', '-b:a', '8k', '-ac', '1',
                                          '-shortest']),
        ('mjpeg-pcm.avi', video + tone + ['-c:v', 'mjpeg', '-c:a', 'pcm_s16le', '-ac', '1', '-shortest']),
        ('mjpeg.mov', video + ['-c:v', 'mjpeg']),
        ('x264.mkv', video + ['-c:v', 'libx264', '-preset', 'veryfast', '-threads', '1', '-pix_fmt', 'yuv420p']),
        ('flac.flac', tone + ['-c:a', 'flac']),
        ('pcm.wav', tone + ['-c:a', 'pcm_s16le']),
        ('mp3.mp3', tone + ['-c:a', 'libmp3lame', '-b:a', '8k', '-metadata', 'title=Real seed']),
        ('aac.m4a', tone + ['-c:a', 'aac', '-b:a', '8k']),
    ]
    out = []
    for name, arguments in jobs:
        path = os.path.join(folder, 'ffmpeg-' + name)
        if _run(run + arguments + ['-map_metadata', '-1', path]):
            out.append(('media', os.path.splitext(name)[1], 'ffmpeg-' + name, path))
    return out


def _texts(folder):
    """Sources, JSON and a log in several encodings (iconv)."""
    out = []
    log = ''.join('2026-12-%02d 10:%02d:%02d worker-%d: état %d requête traitée en %d ms\n'
                  % (i % 28 + 1, i % 60, i * 7 % 60, i % 4, i, i * 37 % 900) for i in range(400))
    with open(os.path.join(folder, 'log-utf8.log'), 'w', encoding='utf-8') as file:
        file.write(log)
    out.append(('text', '.log', 'log-utf8.log', os.path.join(folder, 'log-utf8.log')))
    if shutil.which('iconv'):
        for encoding, name in (('UTF-16', 'log-utf16-bom.log'), ('WINDOWS-1252', 'log-cp1252.log')):
            path = os.path.join(folder, name)
            with open(path, 'wb') as file:
                converted = subprocess.run(['iconv', '-f', 'UTF-8', '-t', encoding],
                                           input=log.encode('utf-8'), capture_output=True)
                if converted.returncode == 0:
                    file.write(converted.stdout)
                    out.append(('text', '.log', name, path))
    for source, fmt, ext, name in ((PYTHON_SOURCE, 'code', '.py', 'python-json-decoder.py'),
                                   (C_SOURCE, 'code', '.h', 'libc-stdio.h'),
                                   (JSON, 'code', '.json', 'iso-codes-3166-1.json')):
        if os.path.exists(source):
            out.append((fmt, ext, name, source))
    if os.path.exists(PYTHON_SOURCE) and shutil.which('iconv'):
        path = os.path.join(folder, 'python-utf16le.py')
        converted = subprocess.run(['iconv', '-f', 'UTF-8', '-t', 'UTF-16LE', PYTHON_SOURCE], capture_output=True)
        if converted.returncode == 0:
            with open(path, 'wb') as file:
                file.write(converted.stdout)
            out.append(('code', '.py', 'python-utf16le.py', path))
    return out


def seeds():
    """(format, extension, name, bytes) of every real-world seed that can be made here."""
    with tempfile.TemporaryDirectory() as folder:
        made = _pictures(folder) + _media(folder) + _texts(folder)
        made += [('font', os.path.splitext(path)[1], os.path.basename(path), path)
                 for path in FONTS if os.path.exists(path)]
        made += [('svg', '.svg', 'adwaita-' + os.path.basename(path), path) for path in sorted(glob.glob(ICONS))[:3]]
        out = []
        for fmt, ext, name, path in made:
            with open(path, 'rb') as file:
                out.append((fmt, ext, name, file.read()))
        return out

#!/usr/bin/env python3
"""Builds the release zip with tools/package.sh, checks what it holds, and opens
a picture through the unzipped plug-in in the test host.

    tools/package_test.py --build BUILD_FOLDER
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(ROOT, 'cmake', 'wine-run.sh')
EXPECTED_FILES = {'quorva.wlx64', 'quorva_pdf.exe', 'pluginst.inf', 'SUPPORTED_FORMATS.txt', 'THUMBNAIL_CACHE.txt', 'LICENSES.txt'}


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def solid_bmp(path, width, height, bgr):
    row = bytes(bgr) * width
    row += b'\0' * ((4 - len(row) % 4) % 4)
    pixels = row * height
    with open(path, 'wb') as out:
        out.write(b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54))
        out.write(struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    build = parser.parse_args().build
    folder = tempfile.mkdtemp(prefix='quorva-package-')
    checks = []

    def check(name, ok, detail=''):
        checks.append(ok)
        print('%s: %s%s' % ('ok' if ok else 'FAILED', name, '' if ok else '  ' + detail))

    try:
        env = dict(os.environ, QUORVA_BUILD=build)
        done = subprocess.run(['bash', os.path.join(ROOT, 'tools', 'package.sh'), folder], env=env,
                              capture_output=True, text=True, timeout=900)
        zip_path = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ''
        check('package.sh ran', done.returncode == 0 and zip_path.endswith('quorva2-1.4.2-x64.zip'),
              done.stdout + done.stderr)
        with zipfile.ZipFile(zip_path) as archive:
            names = set(archive.namelist())
            check('files in the zip', names == EXPECTED_FILES, repr(sorted(names)))
            manifest = archive.read('pluginst.inf').decode('ascii')
            fields = dict(line.split('=', 1) for line in manifest.splitlines()[1:] if '=' in line)
            check('manifest section', manifest.splitlines()[0] == '[plugininstall]', manifest)
            check('manifest fields', fields.get('type') == 'wlx' and fields.get('file') == 'quorva.wlx'
                  and fields.get('defaultdir') == 'Quorva2' and fields.get('description', '').startswith('Quorva2 1.4.2'),
                  repr(fields))
            with open(os.path.join(build, 'bin', 'quorva.dll'), 'rb') as dll:
                check('the plug-in is the built DLL', archive.read('quorva.wlx64') == dll.read())
            with open(os.path.join(build, 'bin', 'quorva_pdf.exe'), 'rb') as worker:
                check('the PDF worker is the built one', archive.read('quorva_pdf.exe') == worker.read())
            licences = archive.read('LICENSES.txt').decode('utf-8')
            check('licence notices', all(text in licences for text in (
                'Quorva2', 'MIT License', 'Sean Barrett', 'Jean-loup Gailly and Mark Adler',
                '== libjpeg-turbo (JPEG decoding) ==', 'Independent JPEG Group', '== Little CMS (colour management) ==',
                'Marti Maria', '== libwebp (WebP decoding) ==', 'Copyright (c) 2010, Google Inc.')))
            archive.extractall(os.path.join(folder, 'unzipped'))
        plugin = os.path.join(folder, 'unzipped')
        picture = os.path.join(folder, 'red.bmp')
        shot = os.path.join(folder, 'shot.png')
        solid_bmp(picture, 64, 48, (0, 0, 255))
        host = subprocess.run([WINE_RUN, os.path.join(build, 'bin', 'lister_host.exe'), '--dll',
                               windows_path(os.path.join(plugin, 'quorva.wlx64')), '--load', windows_path(picture),
                               '--title', '--screenshot', windows_path(shot)], capture_output=True, timeout=180)
        output = host.stdout.decode('utf-8', 'replace').replace('\r', '')
        check('the unzipped plug-in opens a picture', 'load 1' in output and 'red.bmp]' in output, output)
        pixel = subprocess.run(['convert', shot, '-format', '%[hex:p{300,380}]', 'info:'], capture_output=True,
                               text=True).stdout.strip()
        check('the picture is drawn', pixel.upper().startswith('FF0000'), pixel)
        check('settings beside the unzipped plug-in', os.path.exists(os.path.join(plugin, 'quorva2.ini')))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    failed = checks.count(False)
    print('%d passed, %d failed' % (len(checks) - failed, failed))
    return 0 if failed == 0 and checks else 1


if __name__ == '__main__':
    sys.exit(main())

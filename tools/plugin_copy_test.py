#!/usr/bin/env python3
"""Copies a plug-in folder with tools/plugin_copy.sh (as tools/view.sh --ini
does) and opens a PDF through the copy: the test pdfium.dll and a helper
program that sat beside the plug-in must have come along, the folder's own
settings must not.

    tools/plugin_copy_test.py --build BUILD_FOLDER
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(ROOT, 'cmake', 'wine-run.sh')
PAGE_ONE = 'C83232'  # the test pdfium.dll paints the first page this colour (page_colours.h)


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def two_page_pdf():
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>']
    objects += [b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>'] * 2
    data = b'%PDF-1.7\n'
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    xref = len(data)
    data += b'xref\n0 %d\n0000000000 65535 f\r\n' % (len(objects) + 1)
    data += b''.join(b'%010d 00000 n\r\n' % offset for offset in offsets)
    data += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    build = parser.parse_args().build
    folder = tempfile.mkdtemp(prefix='quorva-copy-')
    checks = []

    def check(name, ok, detail=''):
        checks.append(ok)
        print('%s: %s%s' % ('ok' if ok else 'FAILED', name, '' if ok else '  ' + detail))

    try:
        # A plug-in folder as a user has it: the DLL, pdfium.dll, a helper program, the guides, its settings.
        source = os.path.join(folder, 'plugin')
        os.makedirs(os.path.join(source, 'cache'))
        bin_folder = os.path.join(build, 'bin')
        shutil.copy(os.path.join(bin_folder, 'quorva.dll'), source)
        shutil.copy(os.path.join(bin_folder, 'pdfium_double', 'full', 'pdfium.dll'), source)
        shutil.copy(os.path.join(bin_folder, 'quorva_pdf.exe'), source)
        shutil.copy(os.path.join(bin_folder, 'keep_alive.exe'), os.path.join(source, 'helper.exe'))
        shutil.copy(os.path.join(ROOT, 'guides', 'SUPPORTED_FORMATS.txt'), source)
        with open(os.path.join(source, 'quorva2.ini'), 'w') as ini:
            ini.write('[Quorva2]\nLanguage=0\nDarkTheme=0\n')

        copy = os.path.join(folder, 'copy')
        done = subprocess.run(['bash', os.path.join(ROOT, 'tools', 'plugin_copy.sh'), source, copy,
                               'Language=1\\nDarkTheme=1\\nInfoOpen=0'], capture_output=True, text=True, timeout=60)
        check('plugin_copy.sh ran', done.returncode == 0, done.stdout + done.stderr)
        names = sorted(os.listdir(copy))
        check('what sat beside the plug-in came along',
              names == ['SUPPORTED_FORMATS.txt', 'helper.exe', 'pdfium.dll', 'quorva.dll', 'quorva2.ini', 'quorva_pdf.exe'], repr(names))
        with open(os.path.join(copy, 'quorva2.ini')) as ini:
            settings = ini.read()
        check('the copy has its own settings', settings == '[Quorva2]\nLanguage=1\nDarkTheme=1\nInfoOpen=0\n', settings)

        pdf = os.path.join(folder, 'two.pdf')
        with open(pdf, 'wb') as out:
            out.write(two_page_pdf())
        shot = os.path.join(folder, 'shot.png')
        host = subprocess.run([WINE_RUN, os.path.join(bin_folder, 'lister_host.exe'), '--dll', windows_path(copy),
                               '--size', '800', '600', '--load', windows_path(pdf), '--await', '0x800A', '1',
                               '--screenshot', windows_path(shot)],
                              capture_output=True, timeout=180)
        output = host.stdout.decode('utf-8', 'replace').replace('\r', '')
        check('the copy opens the PDF', 'load 1' in output, output)
        # The page fills the middle of the view (0…800 × 72…564).
        pixel = subprocess.run(['convert', shot, '-format', '%[hex:p{400,318}]', 'info:'], capture_output=True,
                               text=True).stdout.strip()
        check('the page is drawn by the pdfium.dll that came along', pixel.upper().startswith(PAGE_ONE), pixel)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    failed = checks.count(False)
    print('%d passed, %d failed' % (len(checks) - failed, failed))
    return 0 if failed == 0 and checks else 1


if __name__ == '__main__':
    sys.exit(main())

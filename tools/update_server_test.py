#!/usr/bin/env python3
"""The update check against real HTTPS servers on the loopback address.

Makes a test CA and a certificate for "localhost", lets the test's Wine
prefix trust that CA (a registry root store entry, removed afterwards),
starts two HTTPS servers (the primary and the alternative update host) whose
answers each case scripts, and runs the check through the test host's
more-actions menu. A third server presents a certificate from a CA nobody
trusts. Prints one line per case and a closing "N passed, N failed".

    tools/update_server_test.py --build BUILD_FOLDER
"""
import argparse
import hashlib
import http.server
import os
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(ROOT, 'cmake', 'wine-run.sh')
ROOT_STORE = r'HKEY_LOCAL_MACHINE\Software\Microsoft\SystemCertificates\Root\Certificates'
UPDATES_ITEM = 'DOWN DOWN DOWN DOWN RETURN'  # "Check for updates" in the more-actions menu


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def openssl(*args):
    subprocess.run(['openssl', *args], check=True, capture_output=True)


def make_certificates(folder):
    """A trusted CA with a "localhost" certificate, and an untrusted one."""
    for name in ('trusted', 'stranger'):
        ca, key = os.path.join(folder, name + '-ca.pem'), os.path.join(folder, name + '-ca.key')
        openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', ca, '-days', '2',
                '-subj', '/CN=Quorva2 ' + name + ' test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
                '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
        server_key, csr = os.path.join(folder, name + '.key'), os.path.join(folder, name + '.csr')
        openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', server_key, '-out', csr, '-subj', '/CN=localhost')
        extensions = os.path.join(folder, 'ext.cnf')
        with open(extensions, 'w') as out:
            out.write('subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n')
        openssl('x509', '-req', '-in', csr, '-CA', ca, '-CAkey', key, '-CAcreateserial', '-out',
                os.path.join(folder, name + '.pem'), '-days', '2', '-extfile', extensions)


def trust(folder):
    """Adds the trusted CA to the prefix's root store; returns its registry key."""
    with open(os.path.join(folder, 'trusted-ca.pem')) as pem:
        der = ssl.PEM_cert_to_DER_cert(pem.read())
    key = ROOT_STORE + '\\' + hashlib.sha1(der).hexdigest().upper()
    blob = struct.pack('<III', 32, 1, len(der)) + der  # one serialized property: the encoded certificate
    reg = os.path.join(folder, 'ca.reg')
    with open(reg, 'w', newline='') as out:
        out.write('REGEDIT4\r\n\r\n[%s]\r\n"Blob"=hex:%s\r\n' % (key, ','.join('%02x' % b for b in blob)))
    subprocess.run([WINE_RUN, 'regedit', '/S', windows_path(reg)], check=True, timeout=120)
    return key


class Script:
    """What one server answers, request by request (the last answer repeats)."""

    def __init__(self, name, log):
        self.name, self.log, self.answers = name, log, [(200, b'{}')]
        self.lock = threading.Lock()

    def next(self):
        with self.lock:
            return self.answers.pop(0) if len(self.answers) > 1 else self.answers[0]


def start_server(script, certificate, key):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            script.log.append('%s %s' % (script.name, self.path))
            status, body = script.next()
            self.send_response(status)
            self.send_header('Content-Type', 'application/json')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run_check(build, plugin, ini):
    with open(os.path.join(plugin, 'quorva2.ini'), 'w', newline='') as out:
        out.write('[Quorva2]\r\nLanguage=1\r\n' + ini)
    picture = os.path.join(plugin, 'picture.bmp')
    # A small solid BMP is enough to give the viewer its toolbar.
    row = b'\x00\x00\xff' * 64
    pixels = row * 48
    with open(picture, 'wb') as out:
        out.write(b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54))
        out.write(struct.pack('<IiiHHIIiiII', 40, 64, 48, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels)
    args = [WINE_RUN, os.path.join(build, 'bin', 'lister_host.exe'), '--dll', windows_path(plugin),
            '--load', windows_path(picture), '--answers', 'no', '--menu-keys', UPDATES_ITEM,
            '--click', '900', '36', '--wait', '100']
    done = subprocess.run(args, capture_output=True, timeout=180)
    return done.stdout.decode('utf-8', 'replace').replace('\r', '')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    build = parser.parse_args().build
    folder = tempfile.mkdtemp(prefix='quorva-update-')
    plugin = os.path.join(folder, 'plugin')
    os.mkdir(plugin)
    shutil.copy(os.path.join(build, 'bin', 'quorva.dll'), plugin)
    make_certificates(folder)
    key = trust(folder)
    log = []
    primary, alternate, stranger = Script('primary', log), Script('alternate', log), Script('stranger', log)
    servers = [start_server(primary, os.path.join(folder, 'trusted.pem'), os.path.join(folder, 'trusted.key')),
               start_server(alternate, os.path.join(folder, 'trusted.pem'), os.path.join(folder, 'trusted.key')),
               start_server(stranger, os.path.join(folder, 'stranger.pem'), os.path.join(folder, 'stranger.key'))]
    hosts = 'UpdateHost=localhost:%d\r\nUpdateHostAlternate=localhost:%d\r\n' % (
        servers[0].server_address[1], servers[1].server_address[1])
    request = '/tc_quorva2/version.json?v=1.4.2'
    version = lambda text: (200, ('{"version": "%s", "notes": ""}' % text).encode())
    newer_box = ('message-box A newer version is available: 1.5.0\n\nFirst line\nSecond "quoted" \\u00e9\n\n'
                 'Open the download page?')
    cases = [
        # name, primary answers, alternate answers, hosts, expected output, expected server log
        ('newer version with notes', [(200, b'{"version": "1.5.0", "notes": "First line\\nSecond \\"quoted\\" \\\\u00e9"}')],
         [version('0')], hosts, newer_box, ['primary ' + request]),
        ('equal version', [version('1.4.2')], [version('0')], hosts, 'message-box Quorva2 is up to date.',
         ['primary ' + request]),
        ('older version', [version('1.3.9')], [version('0')], hosts, 'message-box Quorva2 is up to date.',
         ['primary ' + request]),
        ('status 500 falls through', [(500, b'{"version": "9.9.9"}')], [version('1.4.10')], hosts,
         'message-box A newer version is available: 1.4.10', ['primary ' + request, 'alternate ' + request]),
        ('oversized body falls through',
         [(200, b'{"version": "9.9.9", "notes": "' + b'x' * 70000 + b'"}')], [version('1.4.2')], hosts,
         'message-box Quorva2 is up to date.', ['primary ' + request, 'alternate ' + request]),
        ('every attempt fails', [(500, b'')], [(304, b'')], hosts,
         'message-box The version information could not be read from localhost.',
         ['primary ' + request, 'alternate ' + request] * 2),
        ('untrusted certificate', [version('0')], [version('0')],
         'UpdateHost=localhost:%d\r\n' % servers[2].server_address[1],
         'message-box The version information could not be read from localhost.', []),
    ]
    passed = failed = 0
    try:
        for name, first, second, ini, expected, expected_log in cases:
            primary.answers, alternate.answers, stranger.answers = list(first), list(second), [version('9.9.9')]
            log.clear()
            output = run_check(build, plugin, ini)
            ok = expected in output and log == expected_log
            passed, failed = passed + ok, failed + (not ok)
            print('%s: %s' % ('ok' if ok else 'FAILED', name))
            if not ok:
                print('  output: %r\n  expected: %r\n  server log: %r\n  expected log: %r'
                      % (output, expected, log, expected_log))
    finally:
        for server in servers:
            server.shutdown()
        subprocess.run([WINE_RUN, 'reg', 'delete', key, '/f'], capture_output=True, timeout=120)
        shutil.rmtree(folder, ignore_errors=True)
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == '__main__':
    sys.exit(main())

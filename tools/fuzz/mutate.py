"""Deterministic mutations of seed files: the same seed number always gives
the same inputs."""

import random
import re
import struct

# PDF is text around its numbers: offsets, counts and boxes are where it breaks.
TEXT_FORMATS = {'svg', 'dxf', 'text', 'code', 'pdf'}

# Values for length and count fields: zero, -1, the largest int, large, small-large.
FIELD_VALUES = [0, 0xFFFFFFFF, 0x7FFFFFFF, 0x40000000, 0x00FFFFFF, 0x8000, 0xFFFF]
NUMBER = re.compile(rb'-?\d+(\.\d+)?([eE][-+]?\d+)?')
TEXT_NUMBERS = [b'NaN', b'nan', b'1e308', b'-1e308', b'-1', b'-99999999', b'1e-320', b'99999999999999999999', b'inf']


def bit_flips(rng, data):
    out = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        position = rng.randrange(len(out))
        out[position] ^= 1 << rng.randrange(8)
    return bytes(out), 'bits'


def byte_run(rng, data):
    out = bytearray(data)
    start = rng.randrange(len(out))
    length = min(len(out) - start, rng.choice([1, 2, 4, 8, 64, 512]))
    value = rng.choice([0x00, 0xFF, 0x7F, 0x80, rng.randrange(256)])
    out[start:start + length] = bytes([value]) * length
    return bytes(out), 'run'


def truncate(rng, data):
    # A one-byte file (an earlier cut) can only become empty.
    if len(data) < 2:
        return b'', 'cut'
    return data[:rng.randrange(1, len(data))], 'cut'


def field(rng, data):
    """A 16- or 32-bit field in either byte order set to an extreme value;
    headers are where the counts live, so early offsets are favoured."""
    out = bytearray(data)
    limit = min(len(out) - 4, rng.choice([32, 128, 1024, len(out)]))
    if limit <= 0:
        return bit_flips(rng, data)
    position = rng.randrange(limit) & ~1
    value = rng.choice(FIELD_VALUES)
    width = rng.choice([2, 4])
    order = rng.choice('<>')
    packed = struct.pack(order + ('H' if width == 2 else 'I'), value & (0xFFFF if width == 2 else 0xFFFFFFFF))
    out[position:position + width] = packed
    return bytes(out), 'field'


def splice(rng, data):
    position = rng.randrange(len(data))
    piece = data[position:position + rng.choice([4, 16, 256])]
    return data[:position] + piece * rng.choice([2, 50, 1000]) + data[position:], 'repeat'


def numbers(rng, data):
    found = list(NUMBER.finditer(data))
    if not found:
        return bit_flips(rng, data)
    out = bytearray(data)
    for match in sorted(rng.sample(found, min(len(found), rng.randint(1, 4))), key=lambda m: -m.start()):
        out[match.start():match.end()] = rng.choice(TEXT_NUMBERS)
    return bytes(out), 'numbers'


def nesting(rng, data):
    depth = rng.choice([1000, 20000])
    position = rng.randrange(len(data))
    if data.lstrip().startswith(b'<'):
        inner = b'<g>' * depth + b'</g>' * depth
    elif data.lstrip().startswith(b'{'):
        inner = b'[' * depth + b']' * depth
    elif data.startswith(b'%PDF'):
        inner = b'[' * depth + b'<<' * depth
    else:
        inner = b'(' * depth + b'{' * depth
    return data[:position] + inner + data[position:], 'nesting'


BINARY = [bit_flips, byte_run, truncate, field, field, splice]
TEXT = [bit_flips, truncate, numbers, numbers, nesting, splice]


def mutants(seed, index, data, fmt, count):
    """`count` mutants of one seed file: (kind, bytes)."""
    rng = random.Random(f'{seed}:{index}')
    chosen = TEXT if fmt in TEXT_FORMATS else BINARY
    out = []
    for _ in range(count):
        current = data
        kinds = []
        for _ in range(rng.choice([1, 1, 2])):
            if not current:
                break
            current, kind = rng.choice(chosen)(rng, current)
            kinds.append(kind)
        out.append(('+'.join(kinds), current))
    return out

# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the files and archives of the compression method tests.
#
#   method_archives.py DIR sources          DIR/src: text.txt (2 MiB of text),
#                                           rnd.bin (1 MiB random), one (1 byte), empty
#   method_archives.py DIR zipfile-bzip2    DIR/a.zip from DIR/src by Python's zipfile
#   method_archives.py DIR zipfile-lzma
#   method_archives.py DIR craft-xz         DIR/a.zip with entries packed here (method 95)
#   method_archives.py DIR craft-zstd       (method 93, by the zstd program)
#   method_archives.py DIR craft-deflate64  (method 9: deflate streams without
#                                           length 258 for the small files, and
#                                           window.bin, a stream written bit by
#                                           bit that reaches 65,536 bytes back
#                                           with lengths up to 65,538)
#   method_archives.py DIR bomb METHOD      DIR/bomb.zip: one entry "bomb" of
#                                           40 MiB of zeros packed with METHOD,
#                                           DIR/small.zip: the same data
#                                           stating 1,000 bytes
#   method_archives.py DIR wrap METHOD FILE DIR/a.zip: FILE alone packed with METHOD
#                                           (xz or zstd; for the benchmark)
#   method_archives.py DIR damage NAME      changes 64 bytes in the middle of
#                                           entry NAME's data in DIR/a.zip
import bz2
import lzma
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

WORDS = ('Sicherung Archiv Datei Ordner Zeile Wert Kasten Schloss Sonntag und der die das ein '
         'eine mit von zu im am 1 2 3 42 2026 Protokoll Fehler geprueft').split()


def sources(d):
    src = os.path.join(d, 'src')
    os.makedirs(src, exist_ok=True)
    rng = random.Random(28)
    lines = []
    size = 0
    while size < 2 * 1024 * 1024:
        line = ' '.join(rng.choice(WORDS) for _ in range(rng.randint(3, 14))) + '\n'
        lines.append(line)
        size += len(line)
    open(os.path.join(src, 'text.txt'), 'w').write(''.join(lines))
    open(os.path.join(src, 'rnd.bin'), 'wb').write(rng.randbytes(1024 * 1024))
    open(os.path.join(src, 'one'), 'wb').write(b'K')
    open(os.path.join(src, 'empty'), 'wb').write(b'')


def files(d):
    src = os.path.join(d, 'src')
    return [(n, open(os.path.join(src, n), 'rb').read()) for n in sorted(os.listdir(src))]


def write_zip(path, entries):
    """entries: (name, method, flags, packed, crc, usize)"""
    out = bytearray()
    central = bytearray()
    for name, method, flags, packed, crc, usize in entries:
        n = ('src/' + name).encode()
        offset = len(out)
        out += struct.pack('<IHHHIIIIHH', 0x04034B50, 63, flags, method, 0x5A2B6000, crc, len(packed), usize,
                           len(n), 0) + n + packed
        central += struct.pack('<IHHHHIIIIHHHHHII', 0x02014B50, 0x031E, 63, flags, method, 0x5A2B6000, crc,
                               len(packed), usize, len(n), 0, 0, 0, 0, 0o100644 << 16, offset) + n
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    open(path, 'wb').write(bytes(out + central + end))


def raw_deflate(data):
    # Level 1 never finds a match of 258 bytes in these small inputs, the one
    # length deflate and Deflate64 code differently.
    c = zlib.compressobj(1, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zstd(data):
    return subprocess.run(['zstd', '-q', '-c', '-3', '-T0'], input=data, stdout=subprocess.PIPE, check=True).stdout


class Bits:
    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, n):  # least significant bit first
        self.value |= value << self.count
        self.count += n

    def code(self, code, n):  # Huffman codes go most significant bit first
        for i in range(n - 1, -1, -1):
            self.put((code >> i) & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, 'little')


LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163,
            195, 227, 3]
LEN_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [16]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
             4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153]
DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14]


class FixedDeflate64:
    """A Deflate64 stream of one block with the fixed codes."""

    def __init__(self):
        self.bits = Bits()
        self.bits.put(1, 1)  # last block
        self.bits.put(1, 2)  # fixed codes
        self.out = bytearray()

    def symbol(self, s):
        if s < 144:
            self.bits.code(0x30 + s, 8)
        elif s < 256:
            self.bits.code(0x190 + s - 144, 9)
        elif s < 280:
            self.bits.code(s - 256, 7)
        else:
            self.bits.code(0xC0 + s - 280, 8)

    def literal(self, b):
        self.symbol(b)
        self.out.append(b)

    def match(self, length, distance, code285=False):
        if length > 258 or code285:
            code = 28
        else:
            code = max(i for i in range(28) if LEN_BASE[i] <= length)
        self.symbol(257 + code)
        self.bits.put(length - LEN_BASE[code], LEN_EXTRA[code])
        d = max(i for i in range(32) if DIST_BASE[i] <= distance)
        self.bits.code(d, 5)
        self.bits.put(distance - DIST_BASE[d], DIST_EXTRA[d])
        for _ in range(length):
            self.out.append(self.out[-distance])

    def finish(self):
        self.symbol(256)
        return self.bits.bytes(), bytes(self.out)


def window_stream():
    s = FixedDeflate64()
    rng = random.Random(64)
    for _ in range(70000):
        s.literal(rng.randrange(256))
    s.match(65538, 65536)  # the longest match from the farthest byte
    s.match(300, 40000)    # distance code 30
    s.match(258, 50000)    # 258 through code 284 and its extra bits; distance code 31
    s.match(3, 1, True)  # length code 285 with extra bits 0
    s.match(70000 - 65538, 32768)
    for b in b'Ende':
        s.literal(b)
    return s.finish()


def bomb_stream(size):
    s = FixedDeflate64()
    s.literal(0)
    left = size - 1
    while left > 0:
        n = min(left, 65538)
        if n < 3:
            for _ in range(n):
                s.literal(0)
        else:
            s.match(n, 1)
        left -= n
    return s.finish()[0]


def pack(method, data):
    if method == 'bzip2':
        return 12, 0, bz2.compress(data, 9)
    if method == 'lzma':
        props = lzma._encode_filter_properties({'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20})
        body = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20}])
        return 14, 2, bytes([16, 2, len(props), 0]) + props + body
    if method == 'xz':
        return 95, 0, lzma.compress(data, format=lzma.FORMAT_XZ)
    if method == 'zstd':
        return 93, 0, zstd(data)
    if method == 'deflate64':
        return 9, 0, bomb_stream(len(data)) if data.count(0) == len(data) and data else raw_deflate(data)
    raise SystemExit('unknown method ' + method)


def peer_entry(path, name):
    """(method, flags, packed) of an entry of a peer's archive."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    raw = open(path, 'rb').read()
    at = info.header_offset
    _, _, flags, method, _, _, _, _, nlen, xlen = struct.unpack('<IHHHIIIIHH', raw[at:at + 30])
    start = at + 30 + nlen + xlen
    return method, flags, raw[start:start + info.compress_size]


def main():
    d, what = sys.argv[1], sys.argv[2]
    if what == 'sources':
        sources(d)
    elif what in ('zipfile-bzip2', 'zipfile-lzma'):
        method = zipfile.ZIP_BZIP2 if what == 'zipfile-bzip2' else zipfile.ZIP_LZMA
        with zipfile.ZipFile(os.path.join(d, 'a.zip'), 'w', method) as z:
            for name, data in files(d):
                z.writestr('src/' + name, data)
    elif what in ('craft-xz', 'craft-zstd', 'craft-deflate64'):
        method = what[len('craft-'):]
        entries = []
        for name, data in files(d):
            if method == 'deflate64' and name == 'text.txt':
                continue  # zlib's matches of 258 bytes mean something else in Deflate64
            m, flags, packed = pack(method, data)
            entries.append((name, m, flags, packed, zlib.crc32(data), len(data)))
        if method == 'deflate64':
            packed, data = window_stream()
            open(os.path.join(d, 'src', 'window.bin'), 'wb').write(data)
            entries.append(('window.bin', 9, 0, packed, zlib.crc32(data), len(data)))
            os.remove(os.path.join(d, 'src', 'text.txt'))
        write_zip(os.path.join(d, 'a.zip'), entries)
    elif what == 'bomb':
        method = sys.argv[3]
        data = bytes(40 * 1024 * 1024)
        if method == 'ppmd':
            zeros = os.path.join(d, 'bomb')
            open(zeros, 'wb').write(data)
            subprocess.run(['7zz', 'a', '-tzip', '-mm=PPMd', os.path.join(d, 'p.zip'), zeros],
                           stdout=subprocess.DEVNULL, check=True)
            m, flags, packed = peer_entry(os.path.join(d, 'p.zip'), 'bomb')
            os.remove(zeros)
        else:
            m, flags, packed = pack(method, data)
        write_zip(os.path.join(d, 'bomb.zip'), [('bomb', m, flags, packed, zlib.crc32(data), len(data))])
        write_zip(os.path.join(d, 'small.zip'), [('bomb', m, flags, packed, zlib.crc32(data[:1000]), 1000)])
    elif what == 'wrap':
        data = open(sys.argv[4], 'rb').read()
        m, flags, packed = pack(sys.argv[3], data)
        write_zip(os.path.join(d, 'a.zip'), [(os.path.basename(sys.argv[4]), m, flags, packed, zlib.crc32(data),
                                              len(data))])
    elif what == 'damage':
        path = os.path.join(d, 'a.zip')
        with zipfile.ZipFile(path) as z:
            info = z.getinfo(sys.argv[3])
        raw = bytearray(open(path, 'rb').read())
        at = info.header_offset
        nlen, xlen = struct.unpack('<HH', raw[at + 26:at + 30])
        middle = at + 30 + nlen + xlen + info.compress_size // 2
        for i in range(64):
            raw[middle + i] ^= 0x5A
        open(path, 'wb').write(bytes(raw))
    else:
        raise SystemExit('unknown request ' + what)


if __name__ == '__main__':
    main()

# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a small ZIP archive byte by byte from a JSON description, so tests can
# make archives no ordinary writer would: names with control characters,
# wrong sizes and counts, overlapping entries.
#
#   craft_zip.py OUT.zip SPEC.json
#
# SPEC: {"entries": [ENTRY, ...], "count": N (end record's entry count),
#        "comment": HEX, "bomb": {"entries": K, "size": BYTES},
#        "no_directory": true (the archive ends after the entries' data: no
#        central directory, no end record)}
# ENTRY: {"name": HEX, "data": HEX, "deflate": bool, "mode": UNIX_MODE,
#         "crc": N, "usize": N, "csize": N (central sizes), "zip64_usize": N,
#         "extra": HEX (central and local), "offset": N (central offset),
#         "cut": N (drop N bytes of the stored data),
#         "poke": [INDEX, MASK] (or MASK into a byte of the stored data), "utf8": bool,
#         "method": N (the method number written; the data are stored as given),
#         "flags": N (more general-purpose flag bits), "comment": HEX (entry comment)}
# "bomb" adds K entries whose local headers are stacked in front of one
# shared deflate stream of BYTES zero bytes: each header's extra field covers
# the headers behind it, so every entry's data is the same stream.
import json
import struct
import sys
import zlib

DOS_TIME = ((2020 - 1980) << 25) | (5 << 21) | (17 << 16) | (10 << 11) | (30 << 5)


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def local_header(name, method, crc, csize, usize, extra, flags):
    return struct.pack('<IHHHIIIIHH', 0x04034B50, 20, flags, method, DOS_TIME, crc, csize, usize,
                       len(name), len(extra)) + name + extra


def central_header(name, method, crc, csize, usize, extra, flags, mode, offset, comment=b''):
    return struct.pack('<IHHHHIIIIHHHHHII', 0x02014B50, 0x031E, 20, flags, method, DOS_TIME, crc, csize,
                       usize, len(name), len(extra), len(comment), 0, 0, (mode << 16) & 0xFFFFFFFF,
                       offset) + name + extra + comment


def main():
    spec = json.load(open(sys.argv[2]))
    out = bytearray()
    central = bytearray()
    count = 0
    for e in spec.get('entries', []):
        name = bytes.fromhex(e['name'])
        data = bytes.fromhex(e.get('data', ''))
        method = 8 if e.get('deflate') else 0
        packed = bytearray(deflate(data) if method == 8 else data)
        if 'poke' in e:
            packed[e['poke'][0]] |= e['poke'][1]
        packed = bytes(packed)
        crc = e.get('crc', zlib.crc32(data))
        csize = e.get('csize', len(packed))
        usize = e.get('usize', len(data))
        extra = bytes.fromhex(e.get('extra', ''))
        flags = (0x800 if e.get('utf8') else 0) | e.get('flags', 0)
        method = e.get('method', method)
        offset = len(out)
        out += local_header(name, method, crc, len(packed), len(data), extra, flags)
        out += packed[:len(packed) - e.get('cut', 0)]
        cextra = extra
        if 'zip64_usize' in e:
            usize = 0xFFFFFFFF
            cextra = struct.pack('<HHQ', 1, 8, e['zip64_usize']) + extra
        central += central_header(name, method, crc, csize, usize, cextra, flags, e.get('mode', 0),
                                  e.get('offset', offset), bytes.fromhex(e.get('comment', '')))
        count += 1
    bomb = spec.get('bomb')
    if bomb:
        stream = deflate(bytes(bomb['size']))
        crc = zlib.crc32(bytes(bomb['size']))
        names = [('bomb%03d' % i).encode() for i in range(bomb['entries'])]
        # Header i's extra covers the headers of the entries behind it.
        sizes = [30 + len(n) for n in names]
        start = len(out)
        for i, n in enumerate(names):
            behind = sum(sizes[i + 1:])
            offset = len(out)
            out += struct.pack('<IHHHIIIIHH', 0x04034B50, 20, 0, 8, DOS_TIME, crc, len(stream), bomb['size'],
                               len(n), behind) + n
            central += central_header(n, 8, crc, len(stream), bomb['size'], b'', 0, 0o100644, offset)
            count += 1
        out += stream
        assert start < len(out)
    if spec.get('no_directory'):
        open(sys.argv[1], 'wb').write(out)
        return
    comment = bytes.fromhex(spec.get('comment', ''))
    announced = spec.get('count', count)
    cd_offset = len(out)
    out += central
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, announced, announced, len(central), cd_offset,
                       len(comment)) + comment
    open(sys.argv[1], 'wb').write(out)


main()

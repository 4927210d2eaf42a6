#!/usr/bin/python3
"""Writes the malformed picture files of this folder (run from the folder). Every file must be refused
cleanly by the readers: no picture, no read outside the bytes."""
import struct, zlib

def chunk(t, d, crc=None):
    c = zlib.crc32(t + d) if crc is None else crc
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', c & 0xffffffff)

SIG = b'\x89PNG\r\n\x1a\n'
def ihdr(w, h, depth, ctype, il=0):
    return chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, il))

rows = b''.join(b'\x00' + bytes((x * 7 + y) & 3 for x in range(8)) for y in range(4))
idat = chunk(b'IDAT', zlib.compress(rows))
plte = chunk(b'PLTE', bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]))
good = SIG + ihdr(8, 4, 8, 3) + plte + idat + chunk(b'IEND', b'')
files = {
    'png-truncated-in-idat.png': good[:len(good) - 20],
    'png-no-iend.png': good[:-12],
    'png-idat-length-too-long.png': good.replace(idat, struct.pack('>I', 0x7fff0000) + idat[4:]),
    'png-length-2-31.png': good.replace(idat, struct.pack('>I', 0x80000010) + idat[4:]),
    'png-bad-idat-crc.png': good.replace(idat, idat[:-1] + bytes([idat[-1] ^ 1])),
    'png-stored-crc-zero.png': good.replace(idat, idat[:-4] + b'\0\0\0\0'),
    'png-huge-dimensions.png': SIG + ihdr(0x7fffffff, 0x7fffffff, 16, 6) + idat + chunk(b'IEND', b''),
    'png-big-from-small.png': SIG + ihdr(20000, 3000, 8, 6) + idat + chunk(b'IEND', b''),
    'png-bad-palette-index.png': SIG + ihdr(8, 4, 8, 3) + chunk(b'PLTE', b'\1\2\3') + idat + chunk(b'IEND', b''),
    'png-plte-not-multiple-of-3.png': SIG + ihdr(8, 4, 8, 3) + chunk(b'PLTE', b'\1\2\3\4') + idat + chunk(b'IEND', b''),
    'png-ihdr-twice.png': SIG + ihdr(8, 4, 8, 3) + ihdr(8, 4, 8, 3) + plte + idat + chunk(b'IEND', b''),
    'png-ihdr-not-first.png': SIG + plte + ihdr(8, 4, 8, 3) + idat + chunk(b'IEND', b''),
    'png-forbidden-depth.png': SIG + ihdr(8, 4, 4, 6) + idat + chunk(b'IEND', b''),
    'png-filter-type-5.png': SIG + ihdr(8, 4, 8, 3) + plte + chunk(b'IDAT', zlib.compress(b'\x05' + rows[1:])) + chunk(b'IEND', b''),
    'png-not-zlib.png': SIG + ihdr(8, 4, 8, 3) + plte + chunk(b'IDAT', b'\x78\x01garbage') + chunk(b'IEND', b''),
    'png-bad-adler.png': SIG + ihdr(8, 4, 8, 3) + plte + chunk(b'IDAT', zlib.compress(rows)[:-1] + b'\0') + chunk(b'IEND', b''),
    'png-interlaced-short-data.png': SIG + ihdr(300, 300, 16, 2, 1) + chunk(b'IDAT', zlib.compress(b'\0' * 50)) + chunk(b'IEND', b''),
}
gif_head = b'GIF89a' + struct.pack('<HHBBB', 4, 4, 0x81, 0, 0) + bytes(range(12))
gif_img = b'\x2c' + struct.pack('<HHHHB', 0, 0, 4, 4, 0) + b'\x02\x05\x84\x1d\x81\x7a\x50\x00'
files['gif-truncated.gif'] = (gif_head + gif_img)[:-3]
files['gif-huge-frame.gif'] = gif_head + b'\x2c' + struct.pack('<HHHHB', 0, 0, 65535, 65535, 0) + b'\x02\x05\x84\x1d\x81\x7a\x50\x00\x3b'
files['gif-gce-cut.gif'] = gif_head + b'\x21\xf9\x04\x01\x00'
files['gif-local-table-past-end.gif'] = gif_head + b'\x2c' + struct.pack('<HHHHB', 0, 0, 4, 4, 0x87) + b'\x02\x01'
files['gif-bad-code-size.gif'] = gif_head + b'\x2c' + struct.pack('<HHHHB', 0, 0, 4, 4, 0) + b'\x0c\x02\xff\xff\x00\x3b'

def bmp(w, h, bpp, comp, payload, hsize=40, off=None, colours=0):
    info = struct.pack('<IiiHHIIiiII', hsize, w, h, 1, bpp, comp, len(payload), 2835, 2835, colours, 0)
    off = 14 + 40 if off is None else off
    return b'BM' + struct.pack('<IHHI', 14 + 40 + len(payload), 0, 0, off) + info + payload
files['bmp-width-zero.bmp'] = bmp(0, 4, 32, 0, b'\0' * 64)
files['bmp-header-size-13.bmp'] = bmp(4, 4, 24, 0, b'\0' * 64, hsize=13)
files['bmp-pixels-cut.bmp'] = bmp(4, 4, 24, 0, b'\0' * 20)
files['bmp-huge.bmp'] = bmp(0x7fffffff, 0x7fffffff, 24, 0, b'\0' * 64)
files['bmp-offset-past-end.bmp'] = bmp(4, 4, 24, 0, b'\0' * 64, off=0x7fffffff)
files['bmp-palette-past-end.bmp'] = bmp(4, 4, 8, 0, b'\0' * 8, colours=256)
files['bmp-rle-on-24bit.bmp'] = bmp(4, 4, 24, 1, b'\0' * 64)
files['bmp-bitfields-cut.bmp'] = bmp(4, 4, 16, 3, b'')

# Icons and cursors: a 16 x 16 entry of the given depth (40-byte header with the doubled height, the
# colour table, the colour bits, the AND mask), and a directory over entries.
def dib_entry(depth, w=16, h=16, hsize=40, cut=0, count_field=None):
    table = b'\x10\x20\x30\x00' * (1 << depth) if depth <= 8 else b''
    row = ((depth * w + 31) & ~31) // 8
    mask_row = ((w + 31) & ~31) // 8
    bits = bytes((i * 37) & 255 for i in range(row * h))
    mask = b'\x55' * (mask_row * h)
    d = struct.pack('<IiiHHIIiiII', hsize, w, 2 * h, 1, depth if count_field is None else count_field, 0, 0, 0, 0, 0, 0)
    d += table + bits + mask
    return d[:len(d) - cut] if cut else d

def icon(entries, kind=1, count=None, fields=None):
    n = len(entries) if count is None else count
    out = struct.pack('<HHH', 0, kind, n & 0xffff)
    offset = 6 + 16 * len(entries)
    for i, (depth, data) in enumerate(entries):
        size, off = len(data), offset
        if fields and i in fields:
            size, off = fields[i]
        out += struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, depth, size, off)
        offset += len(data)
    return out + b''.join(d for _, d in entries)

png16 = SIG + ihdr(16, 16, 8, 6) + chunk(b'IDAT', zlib.compress(b'\0' * (16 * 65))) + chunk(b'IEND', b'')
e32 = dib_entry(32)
files['ico-entry-offset-past-end.ico'] = icon([(32, e32)], fields={0: (len(e32), 0x7ffffff0)})
files['ico-entry-size-wraps.ico'] = icon([(32, e32)], fields={0: (0x20, 0xfffffff0)})
files['ico-entry-size-past-end.ico'] = icon([(32, e32)], fields={0: (len(e32) + 1, 22)})
files['ico-sizes-sum-past-end.ico'] = icon([(32, e32), (32, b'')], fields={1: (len(e32), 38)})
files['ico-count-negative.ico'] = icon([(32, e32)], count=0x8001)
files['ico-directory-cut.ico'] = icon([(32, e32)] * 3)[:40]
files['ico-header-size-huge.ico'] = icon([(32, dib_entry(32, hsize=0xffffffff))])
files['ico-header-size-296.ico'] = icon([(24, dib_entry(24, hsize=296))])
files['ico-depth-2.ico'] = icon([(2, dib_entry(2))])
files['ico-colour-bits-cut.ico'] = icon([(24, dib_entry(24, cut=16 * 4 + 9))])
files['ico-mask-cut.ico'] = icon([(8, dib_entry(8, cut=1))])
files['ico-png-entry-cut.ico'] = icon([(32, png16[:60])])
files['ico-png-entry-bad-signature.ico'] = icon([(32, b'\x89PNX' + png16[4:])])
files['cur-no-bit-count.cur'] = icon([(0, dib_entry(8, count_field=0))], kind=2)
files['ico-huge-png-entry.ico'] = icon([(32, SIG + ihdr(0x7fffffff, 0x7fffffff, 16, 6) + idat + chunk(b'IEND', b''))])
for name, data in files.items():
    open(name, 'wb').write(data)

#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (run from anywhere; the files are checked in)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.join(HERE, '..', '..', 'widget', 'resources')


def put(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    with open(os.path.join(HERE, target, name), 'wb') as f:
        f.write(data)


def setup_scan():
    cases = {
        'colours': (b'BGNDCOL', b'BGNDCOL=102030;TEXTCOL=F0E0D0;VOLMCOL=00C000;'),
        'case': (b'textcol', b'x;TEXTCOL=#ff00ff;textcol=000000;'),
        'no-equals': (b'abc', b'abc;abc'),
        'empty-values': (b'a', b'a=;a=1;'),
        'hex-prefix': (b'VOLMCOL', b'VOLMCOL=0x00C000'),
        'blanks': (b'', b'  FFFFFF  '),
        'key-with-equals': (b'a=b', b'a=b=c;a=b;'),
    }
    for name, (key, setup) in cases.items():
        put('setup_scan', name, bytes([len(key)]) + key + setup)


def colour_parse():
    cases = {
        'plain': b'102030', 'hash': b'#F0E0D0', 'prefix': b'0x00C000', 'blanks': b'  C00000 ',
        'setup': b'BGNDCOL=102030;TEXTCOL=F0E0D0;VOLMCOL=00C000;MUTECOL=C00000;VOLBGND=000040;',
        'junk': b'BGNDCOL=zz;TEXTCOL=;VOLMCOL=#;', 'short': b'FFF',
    }
    for name, text in cases.items():
        put('colour_parse', name, text)


def colour_faults():
    # Values that the parser reads beyond 24 bits: they come out negative or above 0xFFFFFF.
    put(os.path.join('..', 'faults', 'colour_parse'), 'eight-digits', b'BGNDCOL=FFFFFFCE;')
    put(os.path.join('..', 'faults', 'colour_parse'), 'seven-digits', b'1000000')


def memmgr_ops():
    # kind, pick, then a 16-bit size for allocations
    put('memmgr_ops', 'alloc-free', bytes([0, 0, 76, 0, 0, 0, 0x0C, 0x0F, 2, 0, 2, 0]))
    put('memmgr_ops', 'pages', bytes([1, 0, 0x9D, 0x0F, 1, 0, 0x9E, 0x0F, 0, 0, 16, 0x27, 2, 1, 4, 0, 3, 0]))
    put('memmgr_ops', 'bad-frees', bytes([0, 0, 8, 0, 3, 0, 3, 1, 5, 0, 5, 1, 2, 0, 4, 0]))
    many = b''.join(bytes([0, i, (i * 37) % 256, i % 5]) for i in range(30))
    put('memmgr_ops', 'many', many + bytes([2, 5, 2, 9, 2, 1]))


def recordmgr_ops():
    # initial length, bytes; then steps: kind, operands
    abc = bytes([8]) + b'ABCDEFGH'
    put('recordmgr_ops', 'edits', abc + bytes([6, 3]) + b'xyz' + bytes([3, 4, 2, 0, 0, 0, 1, 0, 0, 2, 5, 0, 4, 2, 3]))
    put('recordmgr_ops', 'replace', abc + bytes([6, 2]) + b'ok' + bytes([5, 0, 0, 7]))
    put('recordmgr_ops', 'faults', abc + bytes([6, 1]) + b'!' +
        bytes([0x83, 1, 1, 0x29, 0, 0x80, 0, 0, 0x02, 1, 0x84, 2, 3, 0x05, 1, 0x85, 0, 0, 0x25, 2]))
    put('recordmgr_ops', 'empty-file', bytes([0, 6, 4]) + b'1234' + bytes([2, 9, 0, 4, 0, 4, 3, 1, 3]))


def gpi_bitmap():
    for f in sorted(os.listdir(RES)):
        if f.endswith('.bmp'):
            data = open(os.path.join(RES, f), 'rb').read()
            put('gpi_bitmap', f, bytes([0, 0]) + data)
            if f == 'speaker.bmp':
                put('gpi_bitmap', 'speaker-scaled', bytes([33, 7]) + data)
                put('gpi_bitmap', 'speaker-truncated', bytes([0, 0]) + data[:len(data) // 2])
    # 1-bit, 12-byte header: 14-byte file header, 12-byte info, 2 colours of 3 bytes, one row
    info = struct.pack('<IHHHH', 12, 8, 1, 1, 1)
    pal = b'\x00\x00\x00\xff\xff\xff'
    off = 14 + len(info) + len(pal)
    head = b'BM' + struct.pack('<IhhI', off + 4, 0, 0, off)
    put('gpi_bitmap', 'mono-old', bytes([0, 0]) + head + info + pal + b'\xA5\x00\x00\x00')


def wave_play():
    click = open(os.path.join(RES, 'click.wav'), 'rb').read()
    put('wave_play', 'click.wav', click)
    put('wave_play', 'click-truncated', click[:60])
    fmt = struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', 4) + b'\x80\x90\x70\x80'
    put('wave_play', 'mono8', b'RIFF' + struct.pack('<I', len(body)) + body)
    put('wave_play', 'riff-only', b'RIFF\x04\x00\x00\x00WAVE')


def unload_ini():
    cases = {
        'crlf': (40, 0, b'[mmpm2]\r\nmastervolume=75\r\nother=1\r\n'),
        'lf': (40, 1, b'a=1\nmastervolume=75\nb=2\n'),
        'empty-value': (40, 0, b'mastervolume=\r\nnext=9\r\n'),
        'equal': (75, 0, b'mastervolume=075\r\n'),
        'spaces': (40, 0, b'mastervolume=75   \r\nx\r\n'),
        'last-line': (100, 0, b'x=1\r\nmastervolume=5'),
        'zero': (0, 1, b'mastervolume=75\r\n'),
        'huge-number': (40, 0, b'mastervolume=4294967336\r\n'),
        'no-entry': (40, 0, b'a=1\r\n'),
        'behind-zero-byte': (40, 0, b'a\x00mastervolume=75\r\n'),
        'empty-file': (40, 0, b''),
        'twice': (12, 0, b'mastervolume=1\r\nmastervolume=2\r\n'),
        'sign': (0, 0, b'mastervolume=-0\r\n'),
    }
    for name, (vol, form, text) in cases.items():
        put('unload_ini', name, bytes([vol, form]) + text)


def pm_input():
    def move(x, y):
        return bytes([0, x + 8, y + 6])
    press, release, click = bytes([2, 0, 0]), bytes([3, 0, 0]), bytes([4, 0, 0])
    drag = move(30, 3) + press + b''.join(move(x, 4) for x in range(18, 66, 3)) + release
    put('pm_input', 'drag', bytes([50]) + drag)
    put('pm_input', 'arrows', bytes([2]) + move(25, 13) + click + click + move(56, 13) + click + click)
    put('pm_input', 'speaker', bytes([60]) + move(8, 10) + click + move(40, 3) + press + move(45, 30)
        + release + move(8, 10) + click)
    put('pm_input', 'drops', bytes([10]) + move(40, 10) + bytes([5, 0x12, 0]) + bytes([5, 0x34, 1])
        + bytes([5, 0x56, 2]) + bytes([6, 0, 0]) + bytes([8, 5, 0]) + drag)
    put('pm_input', 'far', bytes([99]) + move(30, 3) + press + bytes([7, 0, 0]) + bytes([7, 250, 250]) + release)


for fn in (setup_scan, colour_parse, colour_faults, memmgr_ops, recordmgr_ops, gpi_bitmap, wave_play, unload_ini, pm_input):
    fn()

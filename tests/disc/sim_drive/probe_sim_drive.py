#!/usr/bin/env python3
"""Checks the simulated drive through Python's own os and fcntl calls: the
statuses, residuals and sense bytes of SG_IO, the state that lasts across
commands of one process (fault counts, a disc taken out and put back, the
speed), the classic ioctls, the device's look to stat, and sheets it must
refuse without harm.

Usage: probe_sim_drive.py LIBRARY QUILLMERE_TOOL
Each scenario of SCENARIOS runs in a Python of its own with the library
preloaded and its settings in the environment (they are read at load).
"""
import ctypes
import errno
import fcntl
import os
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

SG_IO = 0x2285
SG_GET_VERSION_NUM = 0x2282
CDROMREADRAW = 0x5314
CDROMEJECT = 0x5309
CDROMCLOSETRAY = 0x5319
CDROM_DRIVE_STATUS = 0x5326
CDROM_GET_CAPABILITY = 0x5331
BLKGETSIZE64 = 0x80081272
FIONREAD = 0x541B
CDS_NO_DISC, CDS_DRIVE_NOT_READY, CDS_DISC_OK = 1, 3, 4
CDC_GENERIC_PACKET = 0x1000
FROM_DEV, NONE = -3, -1
RAW = 2352


class SgIoHdr(ctypes.Structure):
    _fields_ = [('interface_id', ctypes.c_int), ('dxfer_direction', ctypes.c_int),
                ('cmd_len', ctypes.c_ubyte), ('mx_sb_len', ctypes.c_ubyte), ('iovec_count', ctypes.c_ushort),
                ('dxfer_len', ctypes.c_uint), ('dxferp', ctypes.c_void_p), ('cmdp', ctypes.c_void_p),
                ('sbp', ctypes.c_void_p), ('timeout', ctypes.c_uint), ('flags', ctypes.c_uint),
                ('pack_id', ctypes.c_int), ('usr_ptr', ctypes.c_void_p), ('status', ctypes.c_ubyte),
                ('masked_status', ctypes.c_ubyte), ('msg_status', ctypes.c_ubyte), ('sb_len_wr', ctypes.c_ubyte),
                ('host_status', ctypes.c_ushort), ('driver_status', ctypes.c_ushort), ('resid', ctypes.c_int),
                ('duration', ctypes.c_uint), ('info', ctypes.c_uint)]


class IoVec(ctypes.Structure):
    _fields_ = [('base', ctypes.c_void_p), ('len', ctypes.c_size_t)]


class Result:
    def __init__(self, hdr, data, sense):
        self.hdr, self.data, self.sense = hdr, data, sense
        self.key = sense[2] & 0xF if len(sense) > 2 else 0
        self.code = (self.key, sense[12], sense[13]) if len(sense) > 13 else (self.key, 0, 0)
        self.info = struct.unpack('>I', sense[3:7])[0] if len(sense) > 6 and sense[0] & 0x80 else None

    def good(self):
        return self.hdr.status == 0 and self.hdr.host_status == 0 and self.hdr.driver_status == 0


def send(fd, cdb, length=0, timeout=20000, sense_room=32, buffers=None, interface='S'):
    """One SG_IO; the data buffer starts filled with 0xEE to show what was written."""
    data = ctypes.create_string_buffer(b'\xEE' * length, length) if length else None
    sense = ctypes.create_string_buffer(sense_room)
    command = ctypes.create_string_buffer(bytes(cdb), len(cdb))
    hdr = SgIoHdr(interface_id=ord(interface), dxfer_direction=FROM_DEV if length else NONE, cmd_len=len(cdb),
                  mx_sb_len=sense_room, dxfer_len=length, cmdp=ctypes.addressof(command),
                  sbp=ctypes.addressof(sense), timeout=timeout)
    if buffers:
        vec = (IoVec * len(buffers))(*[IoVec(ctypes.addressof(b), len(b)) for b in buffers])
        hdr.iovec_count, hdr.dxferp = len(buffers), ctypes.addressof(vec)
    elif data is not None:
        hdr.dxferp = ctypes.addressof(data)
    fcntl.ioctl(fd, SG_IO, hdr)
    return Result(hdr, data.raw if data is not None else b'', sense.raw[:hdr.sb_len_wr])


def read_cd(lba, count, flags=0xF8, expected=0):
    return [0xBE, expected << 2] + list(struct.pack('>I', lba)) + list(struct.pack('>I', count)[1:]) + [flags, 0, 0]


def read10(lba, count):
    return [0x28, 0] + list(struct.pack('>I', lba)) + [0] + list(struct.pack('>H', count)) + [0]


TUR = [0, 0, 0, 0, 0, 0]
INQUIRY36 = [0x12, 0, 0, 0, 36, 0]
REQUEST_SENSE = [0x03, 0, 0, 0, 18, 0]


def toc(msf=False, start=0, length=0x324, fmt=0):
    return [0x43, 2 if msf else 0, fmt, 0, 0, 0, start, length >> 8, length & 0xFF, 0]


def set_speed(kb):
    return [0xBB, 0, kb >> 8, kb & 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0]


def edc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
    return crc


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def expect_sense(result, code, what):
    expect(result.code == code, f'{what}: sense {result.code}, wanted {code}')


def expect_errno(call, number, what):
    try:
        call()
    except OSError as e:
        expect(e.errno == number, f'{what}: {errno.errorcode.get(e.errno)}, wanted {errno.errorcode[number]}')
        return
    raise AssertionError(f'{what}: no error, wanted {errno.errorcode[number]}')


class Context:
    def __init__(self, work):
        self.work = work
        self.dev = os.path.join(work, 'sr3')
        self.log = os.path.join(work, 'log')
        self.state = os.path.join(work, 'state')
        self.bin = open(os.path.join(work, 'ps.bin'), 'rb').read()
        self.iso = open(os.path.join(work, 'pc.iso'), 'rb').read()
        self.sectors = len(self.bin) // RAW

    def sector(self, lba, count=1):
        return self.bin[lba * RAW:(lba + count) * RAW]

    def open(self, flags=os.O_RDWR | os.O_NONBLOCK):
        return os.open(self.dev, flags)

    def log_lines(self):
        return open(self.log).read().splitlines() if os.path.exists(self.log) else []


# --- Scenarios --------------------------------------------------------------

def device_files(c):
    st = os.stat(c.dev)
    expect(stat.S_ISBLK(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o660, f'stat mode {oct(st.st_mode)}')
    expect((os.major(st.st_rdev), os.minor(st.st_rdev)) == (11, 3), f'rdev {st.st_rdev:x}')
    expect(os.lstat(c.dev) == st, 'lstat differs from stat')
    expect(os.access(c.dev, os.R_OK | os.W_OK) and not os.access(c.dev, os.X_OK), 'access')
    folder = os.open(c.work, os.O_RDONLY | os.O_DIRECTORY)
    expect(os.stat('sr3', dir_fd=folder) == st, 'fstatat relative to a folder')
    os.chdir(c.work)
    expect(os.stat('./sr3') == st and os.stat('../' + os.path.basename(c.work) + '//sr3') == st, 'relative paths')
    expect_errno(lambda: os.stat(c.dev + 'x'), errno.ENOENT, 'a path that only starts like the device')
    fd = os.open('sr3', os.O_RDONLY | os.O_NONBLOCK, dir_fd=folder)
    expect(os.fstat(fd) == st, 'fstat of the opened device')
    expect(send(fd, INQUIRY36, 36).good(), 'INQUIRY through openat')
    # A duplicate answers too, and outlives the original.
    other = os.dup(fd)
    os.close(fd)
    expect(send(other, TUR).good(), 'TEST UNIT READY through a dup')
    os.close(other)
    # The number is free again: a file opened there is a file.
    plain = os.open(os.path.join(c.work, 'ps.cue'), os.O_RDONLY)
    expect(stat.S_ISREG(os.fstat(plain).st_mode), 'a later file on a reused number')
    expect_errno(lambda: fcntl.ioctl(plain, SG_GET_VERSION_NUM, b'\0' * 4), errno.ENOTTY, 'ioctl on a file')
    os.close(plain)
    r, w = os.pipe()
    os.write(w, b'abc')
    expect(struct.unpack('i', fcntl.ioctl(r, FIONREAD, b'\0' * 4))[0] == 3, 'ioctl on a pipe goes through')
    # Opening: without O_NONBLOCK a disc must be in, and it cannot be written.
    os.close(os.open(c.dev, os.O_RDONLY))
    expect_errno(lambda: os.open(c.dev, os.O_RDWR), errno.EROFS, 'opening for writing')
    os.close(os.open(c.dev, os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL))
    expect('open rdonly nonblock excl ok' in c.log_lines(), 'O_EXCL open logged')
    fd = c.open()
    expect(struct.unpack('i', fcntl.ioctl(fd, SG_GET_VERSION_NUM, b'\0' * 4))[0] == 30527, 'SG_GET_VERSION_NUM')
    expect(fcntl.ioctl(fd, CDROM_GET_CAPABILITY) & CDC_GENERIC_PACKET, 'CDROM_GET_CAPABILITY')
    expect(fcntl.ioctl(fd, CDROM_DRIVE_STATUS, 0) == CDS_DISC_OK, 'CDROM_DRIVE_STATUS')
    size = struct.unpack('Q', fcntl.ioctl(fd, BLKGETSIZE64, b'\0' * 8))[0]
    expect(size == c.sectors * 2048, f'BLKGETSIZE64 {size}')
    expect_errno(lambda: fcntl.ioctl(fd, FIONREAD, b'\0' * 4), errno.ENOTTY, 'other ioctls on the device')
    expect_errno(lambda: send(fd, TUR, interface='Q'), errno.EINVAL, 'interface id other than S')
    expect_errno(lambda: send(fd, read_cd(0, 500), 500 * RAW), errno.EIO, 'transfer above the limit')
    raw = bytearray(RAW)
    raw[0:3] = bytes([0, 2, 16])  # 00:02:16, LBA 16
    fcntl.ioctl(fd, CDROMREADRAW, raw)
    expect(bytes(raw) == c.sector(16), 'CDROMREADRAW of LBA 16')
    os.close(fd)
    expect(c.log_lines()[-1] == 'close', 'close logged')


def reads(c):
    fd = c.open()
    r = send(fd, INQUIRY36, 96)
    expect(r.good() and r.hdr.resid == 60 and r.data[:2] == b'\x05\x80' and r.data[8:16] == b'QUILLSIM', 'INQUIRY')
    r = send(fd, [0x12, 0, 0, 0, 5, 0], 96)
    expect(r.hdr.resid == 91 and r.data[5:] == b'\xEE' * 91, 'INQUIRY honours its allocation length')
    r = send(fd, read_cd(16, 10), 10 * RAW)
    expect(r.good() and r.hdr.resid == 0 and r.data == c.sector(16, 10), 'READ CD of 10 sectors')
    expect(r.hdr.info == 0 and r.hdr.sb_len_wr == 0, 'no sense on success')
    r = send(fd, read_cd(33, 1, flags=0x10), 2400)
    expect(r.hdr.resid == 2400 - 2324 and r.data[:2324] == c.sector(33)[24:2348], 'user data of a Form 2 sector')
    r = send(fd, read_cd(16, 2, flags=0x10, expected=4), 4096)
    expect(r.good() and r.data == c.sector(16)[24:2072] + c.sector(17)[24:2072], 'user data, expected Form 1')
    r = send(fd, read_cd(33, 1, expected=4), RAW)
    expect_sense(r, (5, 0x64, 0), 'Form 2 sector read as Form 1')
    r = send(fd, read10(16, 2), 4096)
    expect(r.good() and r.data == c.sector(16)[24:2072] + c.sector(17)[24:2072], 'READ(10)')
    r = send(fd, read10(33, 1), 2048)
    expect_sense(r, (5, 0x64, 0), 'READ(10) of a Form 2 sector')
    expect(r.info == 33, 'its information field')
    # A buffer shorter than the request gets what fits.
    r = send(fd, read_cd(16, 3), 2 * RAW)
    expect(r.good() and r.hdr.resid == 0 and r.data == c.sector(16, 2), 'READ CD into a short buffer')
    pieces = [ctypes.create_string_buffer(1000), ctypes.create_string_buffer(2 * RAW - 1000)]
    r = send(fd, read_cd(16, 2), 2 * RAW, buffers=pieces)
    expect(r.good() and pieces[0].raw + pieces[1].raw == c.sector(16, 2), 'READ CD into a list of buffers')
    r = send(fd, [0x25] + [0] * 9, 8)
    expect(r.data == struct.pack('>II', c.sectors - 1, 2048), 'READ CAPACITY')
    lead_out = struct.pack('>I', c.sectors)
    r = send(fd, toc(), 100)
    expect(r.data[:20] == b'\x00\x12\x01\x01\x00\x14\x01\x00\x00\x00\x00\x00\x00\x14\xaa\x00' + lead_out, 'TOC')
    expect(r.hdr.resid == 80, 'TOC residual')
    r = send(fd, toc(length=4), 100)
    expect(r.data[:4] == b'\x00\x12\x01\x01' and r.hdr.resid == 96, 'TOC honours its allocation length')
    r = send(fd, toc(start=0xAA), 100)
    expect(r.data[:12] == b'\x00\x0a\x01\x01\x00\x14\xaa\x00' + lead_out, 'TOC from the lead-out')
    expect_sense(send(fd, toc(start=2), 100), (5, 0x24, 0), 'TOC from a track the disc lacks')
    r = send(fd, toc(fmt=1), 100)
    expect(r.data[:12] == b'\x00\x0a\x01\x01\x00\x14\x01\x00\x00\x00\x00\x00', 'session information')
    r = send(fd, read_cd(c.sectors - 1, 2), 2 * RAW, sense_room=8)
    expect(r.hdr.sb_len_wr == 8 and r.key == 5, 'sense cut to mx_sb_len')
    # Several threads at once each get their own sectors.
    errors = []

    def reader(first):
        for i in range(40):
            lba = first + i % 20
            got = send(fd, read_cd(lba, 3), 3 * RAW)
            if got.data != c.sector(lba, 3):
                errors.append(lba)

    threads = [threading.Thread(target=reader, args=(100 * k,)) for k in range(4)]
    [t.start() for t in threads]
    [t.join() for t in threads]
    expect(not errors, f'threads read wrong sectors at {errors}')
    # With no SPEED set, reads are as fast as can be until SET CD SPEED
    # asks for a speed.
    expect(measure(fd, 15) > 20, 'unlimited reads are slow')
    send(fd, set_speed(705))
    expect(3 <= measure(fd, 2) <= 5, 'SET CD SPEED without SPEED set')
    send(fd, set_speed(0xFFFF))
    expect(measure(fd, 15) > 20, 'reads after SET CD SPEED 0xFFFF are slow')
    os.close(fd)


def bad_sectors(c):
    fd = c.open()
    r = send(fd, read_cd(16, 10), 10 * RAW)
    h = r.hdr
    expect((h.status, h.masked_status, h.host_status, h.driver_status, h.info) == (2, 1, 0, 8, 1), 'statuses')
    expect(h.sb_len_wr == 18 and r.sense[0] == 0xF0 and r.sense[7] == 10, f'sense bytes {r.sense.hex()}')
    expect_sense(r, (3, 0x11, 0), 'unreadable sector')
    expect(r.info == 20, f'information field {r.info}')
    expect(h.resid == 10 * RAW and r.data == b'\xEE' * 10 * RAW, 'nothing transferred')
    expect('be lba=16 count=10 03/11/00 at=20' in c.log_lines(), 'failure logged')
    expect_sense(send(fd, read_cd(20, 1), RAW), (3, 0x11, 0), 'it never reads')
    for attempt in range(2):
        expect_sense(send(fd, read_cd(29, 2), 2 * RAW), (3, 0x11, 0), f'30:2, attempt {attempt + 1}')
    expect(send(fd, read_cd(29, 2), 2 * RAW).data == c.sector(29, 2), '30:2 reads on the third attempt')
    # N:edc, a Form 1 and a Form 2 sector: one user byte changed, the EDC
    # (over subheader and user data) left as it was.
    for lba, end in [(25, 2072), (40, 2348)]:
        got = send(fd, read_cd(lba, 1), RAW)
        expect(got.good(), f'{lba}:edc reads without error')
        want = c.sector(lba)
        differ = [i for i in range(RAW) if got.data[i] != want[i]]
        expect(len(differ) == 1 and 24 <= differ[0] < end, f'{lba}:edc changed bytes {differ}')
        stored = struct.unpack('<I', want[end:end + 4])[0]
        expect(edc(want[16:end]) == stored, f'EDC of the image at {lba}')
        expect(edc(got.data[16:end]) != stored, f'{lba}:edc EDC still matches')
    got = send(fd, read10(25, 1), 2048)
    want = c.sector(25)[24:2072]
    expect(got.good() and got.data[:2047] == want[:2047] and got.data[2047] != want[2047], 'READ(10) of 25:edc')
    raw = bytearray(RAW)
    raw[0:3] = bytes([0, 2, 20])
    expect_errno(lambda: fcntl.ioctl(fd, CDROMREADRAW, raw), errno.EIO, 'CDROMREADRAW of a bad sector')
    os.close(fd)


def disc_changes(c):
    fd = c.open()
    expect(send(fd, TUR).good(), 'no state file: disc in')
    with open(c.state, 'w') as f:
        f.write('out\n')
    expect_sense(send(fd, TUR), (2, 0x3A, 0), 'disc out')
    expect_sense(send(fd, read_cd(16, 1), RAW), (2, 0x3A, 0), 'reading with the disc out')
    expect(send(fd, INQUIRY36, 36).good(), 'INQUIRY with the disc out')
    expect(send(fd, REQUEST_SENSE, 18).data[12] == 0x3A, 'REQUEST SENSE with the disc out')
    expect(fcntl.ioctl(fd, CDROM_DRIVE_STATUS, 0) == CDS_NO_DISC, 'drive status with the disc out')
    expect_errno(lambda: os.open(c.dev, os.O_RDONLY), errno.ENOMEDIUM, 'opening for data with the disc out')
    with open(c.state, 'w') as f:
        f.write('in\n')
    expect_sense(send(fd, TUR), (6, 0x28, 0), 'disc back: unit attention')
    expect(send(fd, TUR).good(), 'then ready')
    # INQUIRY leaves the attention for the next command; REQUEST SENSE
    # reports it and clears it.
    with open(c.state, 'w') as f:
        f.write('out')
    send(fd, TUR)
    os.unlink(c.state)
    expect(send(fd, INQUIRY36, 36).good(), 'INQUIRY passes a unit attention by')
    r = send(fd, REQUEST_SENSE, 18)
    expect(r.good() and r.data[2] == 6 and r.data[12] == 0x28, 'REQUEST SENSE reports the attention')
    expect(send(fd, TUR).good(), 'and clears it')
    # START STOP UNIT ejects and loads the disc.
    expect(send(fd, [0x1B, 0, 0, 0, 2, 0]).good(), 'eject')
    expect_sense(send(fd, TUR), (2, 0x3A, 0), 'ejected')
    send(fd, [0x1B, 0, 0, 0, 3, 0])
    expect_sense(send(fd, TUR), (6, 0x28, 0), 'loaded: unit attention')
    expect(send(fd, TUR).good(), 'loaded')
    # The same through the ioctls, with no command while the tray is open.
    fcntl.ioctl(fd, CDROMEJECT)
    fcntl.ioctl(fd, CDROMCLOSETRAY)
    expect_sense(send(fd, TUR), (6, 0x28, 0), 'closed after an eject: unit attention')
    expect(send(fd, TUR).good(), 'closed')
    os.close(fd)


def ejection(c):
    fd = c.open()
    expect(send(fd, read_cd(90, 10), 10 * RAW).good(), 'reads below the ejection point')
    expect_sense(send(fd, read_cd(95, 10), 10 * RAW), (2, 0x3A, 0), 'a read reaching it')
    expect_sense(send(fd, TUR), (2, 0x3A, 0), 'stays out')
    expect_sense(send(fd, read_cd(0, 1), RAW), (2, 0x3A, 0), 'even for reads below')
    os.close(fd)


def not_ready(c):
    started = time.monotonic()
    fd = c.open()
    for cdb, length in [(TUR, 0), (toc(), 100), ([0x25] + [0] * 9, 8), (read10(16, 1), 2048),
                        (read_cd(16, 1), RAW)]:
        expect_sense(send(fd, cdb, length), (2, 4, 1), f'opcode {cdb[0]:02x} while becoming ready')
    expect(send(fd, INQUIRY36, 36).good(), 'INQUIRY while becoming ready')
    expect(fcntl.ioctl(fd, CDROM_DRIVE_STATUS, 0) == CDS_DRIVE_NOT_READY, 'drive status while becoming ready')
    expect_errno(lambda: os.open(c.dev, os.O_RDONLY), errno.ENOMEDIUM, 'opening for data while becoming ready')
    while not send(fd, TUR).good():
        expect(time.monotonic() - started < 10, 'never became ready')
        time.sleep(0.05)
    expect(time.monotonic() - started > 1.0, 'ready too soon')
    os.close(fd)


def no_disc(c):
    fd = c.open()
    expect_sense(send(fd, TUR), (2, 0x3A, 0), 'no disc')
    expect(fcntl.ioctl(fd, CDROM_DRIVE_STATUS, 0) == CDS_NO_DISC, 'drive status')
    expect(struct.unpack('Q', fcntl.ioctl(fd, BLKGETSIZE64, b'\0' * 8))[0] == 0, 'size')
    expect_errno(lambda: os.open(c.dev, os.O_RDONLY), errno.ENOMEDIUM, 'opening for data')
    os.close(fd)


def measure(fd, reads, count=20):
    start = time.monotonic()
    for i in range(reads):
        expect(send(fd, read_cd(i * count, count), count * RAW).good(), 'timed read')
    return reads * count / 75 / (time.monotonic() - start)


def speed(c):
    fd = c.open()
    times = measure(fd, 30)
    expect(6 <= times <= 10, f'SPEED=8 read at {times:.2f}x')
    expect(send(fd, set_speed(705)).good(), 'SET CD SPEED 4x')
    times = measure(fd, 10)
    expect(3 <= times <= 5, f'after SET CD SPEED 4x: {times:.2f}x')
    send(fd, set_speed(0x1000))
    times = measure(fd, 15)
    expect(6 <= times <= 10, f'faster than the drive: {times:.2f}x')
    send(fd, set_speed(705))
    send(fd, set_speed(0xFFFF))
    times = measure(fd, 15)
    expect(6 <= times <= 10, f'back to the fastest: {times:.2f}x')
    # A read slower than its timeout: the host gives up, nothing comes.
    r = send(fd, read_cd(0, 60), 60 * RAW, timeout=30)
    expect(r.hdr.host_status == 3 and r.hdr.resid == 60 * RAW and r.hdr.info == 1, 'timed out read')
    readonly = c.open(os.O_RDONLY | os.O_NONBLOCK)
    expect_errno(lambda: send(readonly, set_speed(705)), errno.EPERM, 'SET CD SPEED on a read-only descriptor')
    expect('bb EPERM' in c.log_lines() and 'bb speed=705 ok' in c.log_lines(), 'SET CD SPEED logged')
    os.close(readonly)
    os.close(fd)


def iso_disc(c):
    fd = c.open()
    r = send(fd, read_cd(16, 2, expected=2), 2 * RAW)
    expect(r.good() and r.data[16:2064] == c.iso[16 * 2048:17 * 2048], 'ISO sector as Mode 1')
    expect(r.data[RAW + 15] == 1 and r.data[RAW + 12:RAW + 15] == b'\x00\x02\x17', 'header of LBA 17')
    expect(edc(r.data[:2064]) == struct.unpack('<I', r.data[2064:2068])[0], 'EDC of a made-up sector')
    expect_sense(send(fd, read_cd(16, 1, expected=4), RAW), (5, 0x64, 0), 'Mode 1 read as Form 1')
    r = send(fd, read10(16, 4), 4 * 2048)
    expect(r.data == c.iso[16 * 2048:20 * 2048], 'READ(10) of an ISO')
    r = send(fd, toc(msf=True), 100)
    a = len(c.iso) // 2048 + 150
    expect(r.data[16:20] == bytes([0, a // 4500, a // 75 % 60, a % 75]), 'lead-out in MSF')
    os.close(fd)


def two_tracks(c):
    fd = c.open()
    r = send(fd, toc(), 100)
    expect(r.data[:4] == b'\x00\x1a\x01\x02', f'TOC header {r.data[:4].hex()}')
    expect(r.data[12:20] == b'\x00\x10\x02\x00' + struct.pack('>I', 1500), 'audio track 2 at 1500')
    expect(r.data[20:28] == b'\x00\x10\xaa\x00' + struct.pack('>I', c.sectors), 'lead-out after audio')
    r = send(fd, read_cd(1600, 1, flags=0x10), RAW)
    expect(r.good() and r.data == c.sector(1600), 'audio sector: all 2352 bytes')
    expect_sense(send(fd, read10(1600, 1), 2048), (5, 0x64, 0), 'READ(10) of audio')
    expect_sense(send(fd, read_cd(16, 1, expected=1), RAW), (5, 0x64, 0), 'data read as audio')
    os.close(fd)


def broken_sheet(c):
    fd = c.open()
    expect_sense(send(fd, TUR), (2, 0x3A, 0), 'a sheet that cannot be used: no disc')
    expect(any(line.startswith('quillmere_sim_drive: no disc:') for line in c.log_lines()), 'said in the log')
    os.close(fd)


SHEETS = {
    'no-index': 'FILE "ps.bin" BINARY\n  TRACK 01 MODE2/2352\n',
    'pregap': 'FILE "ps.bin" BINARY\n  TRACK 01 MODE2/2352\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n',
    'two-files': 'FILE "ps.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nFILE "ps.bin" BINARY\n',
    'track-zero': 'FILE "ps.bin" BINARY\n  TRACK 00 MODE2/2352\n    INDEX 01 00:00:00\n',
    'past-the-end': 'FILE "ps.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 99:00:00\n',
    'bad-time': 'FILE "ps.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:61:80\n',
    'missing-file': 'FILE "nowhere.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n',
    'folder': 'FILE "." BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n',
    'wave': 'FILE "ps.bin" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n',
    'unquoted-end': 'FILE "ps.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n',
    'binary-noise': bytes((i * 97 + 13) % 256 for i in range(3000)),
    'empty': '',
}

# name: (settings, check). `settings` names files of the work folder by {work}.
SCENARIOS = {
    'device-files': ({}, device_files),
    'reads': ({}, reads),
    'bad-sectors': ({'BAD': '20, 30:2,25:edc,40:edc'}, bad_sectors),
    'disc-changes': ({'STATE': '{work}/state'}, disc_changes),
    'ejection': ({'EJECT_AT': '100', 'STATE': '{work}/none'}, ejection),
    'not-ready': ({'NOT_READY_MS': '1500'}, not_ready),
    'no-disc': ({'IMAGE': ''}, no_disc),
    'speed': ({'SPEED': '8'}, speed),
    'iso': ({'IMAGE': '{work}/pc.iso'}, iso_disc),
    'two-tracks': ({'IMAGE': '{work}/two.cue'}, two_tracks),
}
SCENARIOS.update({f'sheet-{name}': ({'IMAGE': f'{{work}}/{name}.cue'}, broken_sheet) for name in SHEETS})


def run_scenario(name, work):
    settings, check = SCENARIOS[name]
    try:
        check(Context(work))
    except AssertionError as e:
        print(f'FAIL {name}: {e}', file=sys.stderr)
        return 1
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--scenario':
        return run_scenario(sys.argv[2], sys.argv[3])
    library, tool = sys.argv[1:3]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([tool, 'sample-disc', os.path.join(work, 'ps.cue')], check=True)
        subprocess.run([tool, 'sample-disc', '--pc', os.path.join(work, 'pc.iso')], check=True)
        with open(os.path.join(work, 'two.cue'), 'w') as f:
            f.write('FILE "ps.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                    '  TRACK 02 AUDIO\n    INDEX 00 00:19:00\n    INDEX 01 00:20:00\n')
        for name, text in SHEETS.items():
            with open(os.path.join(work, f'{name}.cue'), 'wb') as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        for name, (settings, _) in SCENARIOS.items():
            log = os.path.join(work, 'log')
            if os.path.exists(log):
                os.unlink(log)
            env = dict(os.environ, LD_PRELOAD=library, QUILLMERE_SIM_DRIVE_DEVICE=os.path.join(work, 'sr3'),
                       QUILLMERE_SIM_DRIVE_IMAGE=os.path.join(work, 'ps.cue'), QUILLMERE_SIM_DRIVE_LOG=log)
            env.update({f'QUILLMERE_SIM_DRIVE_{k}': v.format(work=work) for k, v in settings.items()})
            done = subprocess.run([sys.executable, __file__, '--scenario', name, work], env=env,
                                  stderr=subprocess.PIPE, text=True)
            print(f'{name}: {"ok" if done.returncode == 0 else "FAILED"}')
            if done.returncode != 0:
                failures += 1
                sys.stderr.write(done.stderr)
            elif name.startswith('sheet-') and 'quillmere_sim_drive: no disc:' not in done.stderr:
                failures += 1
                print(f'FAIL {name}: the refusal was not said on stderr', file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#pragma once
// Pictures made up for tests by the system's Pillow (/usr/bin/python3).

namespace support {

// Python defining repeatedScans(side, count): the bytes of a side x side grey progressive JPEG
// whose last scan, refining every coefficient by a bit, is repeated until the file has count
// scans. A small file that is dear to decode. Put it before the script that calls it.
inline constexpr const char* kRepeatedScansPy = R"(
def repeatedScans(side, count):
    import io
    from PIL import Image
    buf = io.BytesIO()
    Image.new('L', (side, side), 128).save(buf, 'JPEG', quality=90, progressive=True)
    b = buf.getvalue()
    p, scans = 2, []
    while b[p + 1] != 0xD9:
        n = b[p + 2] << 8 | b[p + 3]
        start, p = p, p + 2 + n
        if b[start + 1] == 0xDA:
            while not (b[p] == 0xFF and b[p + 1] != 0 and not 0xD0 <= b[p + 1] <= 0xD7):
                p += 1
            scans.append((start, p))
    last = b[scans[-1][0]:scans[-1][1]]
    return b[:scans[-1][1]] + last * (count - len(scans)) + b'\xff\xd9'
)";

}  // namespace support

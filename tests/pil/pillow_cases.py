"""What the Pillow comparison scripts share: raw pixel files in and out of Pillow's own pixel
buffers, and the loop over DIR/cases.txt.

DIR/cases.txt holds one case per line. "img NAME MODE W H" loads DIR/NAME.raw (exact pixel
bytes, four per pixel in the four-byte modes); any other line is "OP ID ARGS...", whose result
goes to DIR/ID.out (the mode, a newline, then the exact bytes of Pillow's pixel buffer) or, on
an error, to DIR/ID.err (the message).
"""
import ctypes
import os
import sys

from PIL import Image


def pixel_size(mode):
    return 1 if mode in ("1", "L", "P") else 4


def rows(core):
    """Row pointers and bytes per row of a core image."""
    ptrs = dict(core.unsafe_ptrs)
    w, h = core.size
    return (ctypes.c_void_p * h).from_address(ptrs["image"]) if h else [], w * pixel_size(core.mode)


def load(path, mode, w, h):
    """An image of the mode holding the file's bytes."""
    im = Image.new(mode, (w, h))
    im.load()
    data = open(path, "rb").read()
    table, line = rows(im.im)
    for y in range(h):
        ctypes.memmove(table[y], data[y * line:(y + 1) * line], line)
    return im


def dump(im):
    """The pixel bytes of an image or of a core image."""
    if isinstance(im, Image.Image):
        im.load()
        im = im.im
    table, line = rows(im)
    return b"".join(ctypes.string_at(table[y], line) for y in range(im.size[1]))


def serve(run, errors, cores=False):
    """Runs every case of DIR/cases.txt (DIR is the first argument). run(words, folder, images)
    gives the result, or None where the case only writes its own files; an exception of the
    kinds in errors is the case's message. cores: the images are handed over as core images."""
    folder = sys.argv[1]
    images = {}
    with open(os.path.join(folder, "cases.txt")) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "img":
                name, mode, w, h = words[1], words[2], int(words[3]), int(words[4])
                im = load(os.path.join(folder, name + ".raw"), mode, w, h)
                images[name] = im.im if cores else im
                continue
            case = words[1]
            try:
                out = run(words, folder, images)
            except errors as e:
                with open(os.path.join(folder, case + ".err"), "w") as g:
                    g.write(str(e))
                continue
            if out is not None:
                with open(os.path.join(folder, case + ".out"), "wb") as g:
                    g.write(out.mode.encode() + b"\n" + dump(out))

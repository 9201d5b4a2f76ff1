"""Reference symbols from python-qrcode (Debian's python3-qrcode) for symbol_test.cpp.

Reads requests on standard input, one a line, and answers on standard output:
  tables                  -> "blocks V LEVEL T:D ...", "pos V P ...", "typeinfo D WORD",
                             "typenumber V WORD" for every version, level and format value
  case ID LEVEL HEX S [VERSION MASK]
                          -> "case ID VERSION ROWS" (rows of 0 and 1, concatenated) for the
                             bytes HEX (- for none) at LEVEL, version and mask chosen by the
                             library or, when given, the VERSION and MASK; with S = 1 also
                             "scores ID P0 ... P7", the penalty of each mask
Exits with 3 when the library is missing.
"""
import sys

try:
    import qrcode
    from qrcode import base, util
except ImportError as e:
    print("python3-qrcode is missing: %s" % e, file=sys.stderr)
    sys.exit(3)


def tables(out):
    for v in range(1, 41):
        for level in range(4):
            blocks = " ".join("%d:%d" % (b.total_count, b.data_count) for b in base.rs_blocks(v, level))
            out.append("blocks %d %d %s" % (v, level, blocks))
        out.append(("pos %d " % v + " ".join(str(p) for p in util.pattern_position(v))).rstrip())
    for d in range(32):
        out.append("typeinfo %d %d" % (d, util.BCH_type_info(d)))
    for v in range(7, 41):
        out.append("typenumber %d %d" % (v, util.BCH_type_number(v)))


def case(out, ident, level, data, scores, version=None, mask=None):
    q = qrcode.QRCode(version=version, error_correction=level, border=0, mask_pattern=mask)
    q.add_data(data, optimize=20)
    q.make(fit=version is None)
    rows = "".join("".join("1" if m else "0" for m in row) for row in q.modules)
    out.append("case %s %d %s" % (ident, q.version, rows))
    if scores:
        points = []
        for mask in range(8):
            q.makeImpl(True, mask)
            points.append(str(util.lost_point(q.modules)))
        out.append("scores %s %s" % (ident, " ".join(points)))


def main():
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "tables":
            tables(out)
        elif words[0] == "case":
            data = bytes.fromhex(words[3]) if words[3] != "-" else b""
            fixed = [int(w) for w in words[5:7]] if len(words) > 6 else [None, None]
            case(out, words[1], int(words[2]), data, words[4] == "1", *fixed)
    sys.stdout.write("\n".join(out) + "\n")


main()

# Makes no-h.ttf: a font whose only drawn glyph is "x" (a square), so "H" draws nothing.
# Run with a Python that has fontTools: /usr/bin/python3 make_no_h.py
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((100, 500)); pen.lineTo((500, 500)); pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()

fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "space", "x"])
fb.setupCharacterMap({32: "space", ord("x"): "x"})
fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph(), "x": square()})
fb.setupHorizontalMetrics({".notdef": (600, 0), "space": (300, 0), "x": (600, 100)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "NoH", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
fb.setupPost()
fb.save("no-h.ttf")

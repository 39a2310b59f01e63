# Writes the fixture fonts of the text tests into the folder given as the only
# argument. Every glyph is a box, so images and metrics are easy to predict:
# 1000 units per em, ascender 800, descender -200, line gap 100.
import io
import struct
import sys
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont, newTable
from fontTools.ttLib.tables import sbixGlyph, sbixStrike
from fontTools.ttLib.tables.TupleVariation import TupleVariation


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    g = pen.glyph()
    g.lsb = x0
    return g


def empty():
    return TTGlyphPen(None).glyph()


def make(path, family, style="Regular", weight=400, italic=False, space=True,
         fea=None, extra=None, variable=False, colr=False, whole=False, names=True,
         lines="own", width=5):
    glyphs = {".notdef": box(50, 0, 450, 700), "A": box(100, 0, 500, 700),
              "V": box(100, 0, 500, 700), "f": box(100, 0, 300, 700),
              "i": box(100, 0, 200, 500), "f_i": box(100, 0, 600, 700),
              "a": box(100, 0, 400, 500), "a.jan": box(100, 0, 400, 800),
              "han": box(50, -100, 950, 750)}
    cmap = {ord("A"): "A", ord("V"): "V", ord("f"): "f", ord("i"): "i",
            ord("a"): "a", 0x4E00: "han"}
    if space:
        glyphs["space"] = empty()
        cmap[0x20] = "space"
    if colr:
        glyphs["A.red"] = box(100, 0, 500, 400)
        glyphs["A.ink"] = box(100, 300, 500, 700)
    order = list(glyphs)
    # The left side bearing is where the outline starts: TrueType places
    # outlines by it.
    metrics = {g: (600, getattr(glyphs[g], "lsb", 0)) for g in order}
    metrics["han"] = (1000, 50)
    metrics[".notdef"] = (500, 50)
    if space:
        metrics["space"] = (250, 0)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=100)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fs = 0x40 if not italic and weight == 400 else 0
    if italic:
        fs |= 0x01
    if weight >= 700:
        fs |= 0x20
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100,
                usWinAscent=800, usWinDescent=200, usWeightClass=weight,
                usWidthClass=width, fsSelection=fs, yStrikeoutPosition=300,
                yStrikeoutSize=60)
    fb.setupPost(underlinePosition=-120, underlineThickness=40)
    if italic:
        fb.font["head"].macStyle |= 2
    if weight >= 700:
        fb.font["head"].macStyle |= 1
    if fea:
        fb.addOpenTypeFeatures(fea)
    if variable:
        fb.setupFvar(axes=[("wght", 100, 400, 900, "Weight")], instances=[])
        # The stem of A gets wider with weight; four phantom points follow.
        wide = [(0, 0), (0, 0), (300, 0), (300, 0), (0, 0), (300, 0), (0, 0), (0, 0)]
        fb.setupGvar({"A": [TupleVariation({"wght": (0, 1, 1)}, wide)]})
    if colr:
        fb.setupCOLR({"A": [("A.red", 0), ("A.ink", 0xFFFF)]})
        fb.setupCPAL([[(1.0, 0.0, 0.0, 1.0)]])
    if whole:
        fb.font["head"].flags |= 1 << 3
    if not names:
        del fb.font["name"]
    # Decoration lines the font does not give: "none" drops the tables that
    # hold them (post and OS/2), "flat" keeps their positions at 0 thickness.
    if lines == "none":
        del fb.font["post"]
        del fb.font["OS/2"]
    elif lines == "flat":
        fb.font["post"].underlineThickness = 0
        fb.font["OS/2"].yStrikeoutSize = 0
    fb.save(path)


def make_ascii(path, family, fea=None, more=None):
    # Every printable ASCII glyph advances 500 units and the space 250, so
    # widths and line breaks come out as exact numbers. |more| maps further
    # code points to their advances.
    def name(c):
        return chr(c) if chr(c).isalpha() else "uni%04X" % c
    glyphs = {".notdef": box(50, 0, 450, 700), "space": empty()}
    cmap = {0x20: "space"}
    for c in range(0x21, 0x7F):
        glyphs[name(c)] = box(50, 0, 450, 600)
        cmap[c] = name(c)
    if fea:
        glyphs["b.alt"] = box(50, 0, 450, 900)
    metrics = {g: (500, 50) for g in glyphs}
    metrics["space"] = (250, 0)
    for c, advance in (more or {}).items():
        glyphs[name(c)] = box(50, 0, advance - 50, 600) if advance > 100 else empty()
        cmap[c] = name(c)
        metrics[name(c)] = (advance, 50 if advance > 100 else 0)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(list(glyphs))
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=100)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100,
                usWinAscent=800, usWinDescent=200, usWeightClass=400, fsSelection=0x40)
    fb.setupPost(underlinePosition=-120, underlineThickness=40)
    if fea:
        fb.addOpenTypeFeatures(fea)
    fb.save(path)


def make_grey_strikes(path, family, strikes):
    # Outlines as make() draws them, plus embedded bitmap strikes of A:
    # |strikes| lists (ppem, bit depth, rows of grey levels), one strike each,
    # every image drawn 1 pixel right of the origin and 10 up.
    def line_metrics(direction):
        names = ["ascender", "descender", "widthMax", "caretSlopeNumerator",
                 "caretSlopeDenominator", "caretOffset", "minOriginSB", "minAdvanceSB",
                 "maxBeforeBL", "minAfterBL", "pad1", "pad2"]
        values = {"ascender": 16, "descender": -4, "widthMax": 12, "caretSlopeNumerator": 1}
        return ('<sbitLineMetrics direction="%s">' % direction +
                "".join('<%s value="%d"/>' % (n, values.get(n, 0)) for n in names) +
                "</sbitLineMetrics>")
    eblc, ebdt = [], []
    for i, (ppem, depth, rows) in enumerate(strikes):
        eblc.append(
            '<strike index="%d"><bitmapSizeTable>%s%s<colorRef value="0"/>'
            '<startGlyphIndex value="1"/><endGlyphIndex value="1"/>'
            '<ppemX value="%d"/><ppemY value="%d"/><bitDepth value="%d"/>'
            '<flags value="1"/></bitmapSizeTable>'
            '<eblc_index_sub_table_1 imageFormat="6" firstGlyphIndex="1" lastGlyphIndex="1">'
            '<glyphLoc name="A"/></eblc_index_sub_table_1></strike>'
            % (i, line_metrics("hori"), line_metrics("vert"), ppem, ppem, depth))
        # Image format 6: rows padded to whole bytes, leftmost pixel in the
        # high bits.
        data = b""
        for row in rows:
            bits = 0
            for level in row:
                bits = (bits << depth) | level
            size = (depth * len(row) + 7) // 8
            data += (bits << (size * 8 - depth * len(row))).to_bytes(size, "big")
        metrics = {"height": len(rows), "width": len(rows[0]), "horiBearingX": 1,
                   "horiBearingY": 10, "horiAdvance": 6, "vertBearingX": 0,
                   "vertBearingY": 0, "vertAdvance": 0}
        ebdt.append(
            '<strikedata index="%d"><ebdt_bitmap_format_6 name="A"><BigGlyphMetrics>%s'
            '</BigGlyphMetrics><rawimagedata>%s</rawimagedata></ebdt_bitmap_format_6>'
            '</strikedata>'
            % (i, "".join('<%s value="%d"/>' % kv for kv in metrics.items()), data.hex()))
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({ord("A"): "A"})
    fb.setupGlyf({".notdef": box(50, 0, 450, 700), "A": box(100, 0, 500, 700)})
    fb.setupHorizontalMetrics({".notdef": (500, 50), "A": (600, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=100)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100,
                usWinAscent=800, usWinDescent=200, usWeightClass=400, fsSelection=0x40)
    fb.setupPost(underlinePosition=-120, underlineThickness=40)
    fb.font.importXML(io.StringIO(
        '<ttFont><EBLC><header version="2.0"/>' + "".join(eblc) + "</EBLC>"
        '<EBDT><header version="2.0"/>' + "".join(ebdt) + "</EBDT></ttFont>"))
    fb.save(path)


def make_layers(path, family):
    # Colour glyphs of many layers: A is one large box in two layers, V the
    # same box in 256 layers, red and blue by turns (blue last), and W two
    # small boxes 30000 units apart. B and C stack a speck of 75 one-unit
    # boxes (300 points) 3495 and 3496 times: just inside and just past the
    # outline points a colour glyph may have in all.
    big = box(0, -200, 1000, 800)
    pen = TTGlyphPen(None)
    for i in range(75):
        x, y = i % 10, i // 10
        pen.moveTo((x, y))
        pen.lineTo((x, y + 1))
        pen.lineTo((x + 1, y + 1))
        pen.lineTo((x + 1, y))
        pen.closePath()
    speck = pen.glyph()
    speck.lsb = 0
    glyphs = {".notdef": box(50, 0, 450, 700), "A": big, "V": big, "W": box(0, 0, 100, 100),
              "B": speck, "C": speck, "big": big, "near": box(0, 0, 100, 100),
              "far": box(30000, 0, 30100, 100), "speck": speck}
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(list(glyphs))
    fb.setupCharacterMap({ord(c): c for c in "AVWBC"})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (1000, getattr(glyphs[g], "lsb", 0)) for g in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=100)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100,
                usWinAscent=800, usWinDescent=200, usWeightClass=400, fsSelection=0x40)
    fb.setupPost(underlinePosition=-120, underlineThickness=40)
    fb.setupCOLR({"A": [("big", 0), ("big", 1)],
                  "V": [("big", i % 2) for i in range(256)],
                  "W": [("near", 0), ("far", 1)],
                  "B": [("speck", 0)] * 3495,
                  "C": [("speck", 0)] * 3496})
    fb.setupCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 1.0)]])
    fb.save(path)


def png(w, h, rgba):
    # One colour throughout, 8 bits a channel with alpha.
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgba) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def make_strike(path, family, ppem, images):
    # Colour bitmaps alone, no outlines: one strike at |ppem| pixels an em,
    # |images| giving each glyph's width and height, all opaque red, each
    # standing on the baseline at the origin.
    order = [".notdef"] + list(images)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(g): g for g in images})
    fb.setupHorizontalMetrics({g: (1000, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=100)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100,
                usWinAscent=800, usWinDescent=200, usWeightClass=400, fsSelection=0x40)
    fb.setupPost()
    fb.setupMaxp()
    strike = sbixStrike.Strike(ppem=ppem, resolution=72)
    for g, (w, h) in images.items():
        strike.glyphs[g] = sbixGlyph.Glyph(glyphName=g, graphicType="png ", originOffsetX=0,
                                           originOffsetY=0, imageData=png(w, h, (255, 0, 0, 255)))
    sbix = newTable("sbix")
    sbix.strikes[ppem] = strike
    fb.font["sbix"] = sbix
    fb.save(path)


FEA = """
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem latn JAN;
languagesystem hani dflt;
languagesystem hani JAN;
languagesystem hani TRK;
feature liga { sub f i by f_i; } liga;
feature kern { pos A V -100; } kern;
feature locl { script latn; language JAN; sub a by a.jan;
               script hani; language JAN; sub a by a.jan;
               script hani; language TRK; sub han by a.jan; } locl;
"""

out = sys.argv[1]
make(out + "/VeskBox-Regular.ttf", "Vesk Box", fea=FEA)
make(out + "/VeskBox-Bold.ttf", "Vesk Box", "Bold", weight=700)
make(out + "/VeskBox-Italic.ttf", "Vesk Box", "Italic", italic=True)
make(out + "/VeskVar.ttf", "Vesk Var", variable=True)
make(out + "/VeskColor.ttf", "Vesk Color", colr=True)
make(out + "/VeskWhole.ttf", "Vesk Whole", whole=True)
make(out + "/VeskNoSpace.ttf", "Vesk No Space", space=False)
make_ascii(out + "/VeskMono.ttf", "Vesk Mono")
# A contextual substitution that no pair of letters shows: only "abc" changes.
make_ascii(out + "/VeskContext.ttf", "Vesk Context", fea="""
languagesystem DFLT dflt;
languagesystem latn dflt;
feature calt { sub a b' c by b.alt; } calt;
""")
# Paragraph features: the no-break space as wide as the space, a soft hyphen
# glyph and an ellipsis of its own width.
make_ascii(out + "/VeskPara.ttf", "Vesk Para", more={0xA0: 250, 0xAD: 500, 0x2026: 750})
# A family that draws with thin strokes by name.
make(out + "/Rod.ttf", "Rod")
# Outside the configured folder: an application font whose name table is gone.
make(out + "/../VeskNoNames.ttf", "Vesk No Names", names=False)
# Outside it too: application fonts without underline and strike-through lines.
make(out + "/../VeskNoLines.ttf", "Vesk No Lines", lines="none")
make(out + "/../VeskFlatLines.ttf", "Vesk Flat Lines", lines="flat")
# Outside it too: a condensed face of the Vesk Box family.
make(out + "/../VeskBox-Condensed.ttf", "Vesk Box", "Condensed", width=3)
# Outside it too: embedded grey strikes of 1, 2, 4 and 8 bits a pixel at 20,
# 21, 22 and 23 pixels an em, each image a row of rising and a row of falling
# levels from none to full.
make_grey_strikes(out + "/../VeskGreyStrikes.ttf", "Vesk Grey Strikes", [
    (20, 1, [[0, 1, 1, 1], [1, 1, 1, 0]]),
    (21, 2, [[0, 1, 2, 3], [3, 2, 1, 0]]),
    (22, 4, [[0, 5, 10, 15], [15, 10, 5, 0]]),
    (23, 8, [[0, 85, 170, 255], [255, 170, 85, 0]]),
])
# Outside it too: colour glyphs of many layers.
make_layers(out + "/../VeskLayers.ttf", "Vesk Layers")
# Outside it too: a colour bitmap strike of 20 pixels an em whose A is an
# ordinary 16-pixel square, V a line 4097 pixels long (wider than the
# largest glyph image at the strike's own size) and W one 3000 pixels long.
make_strike(out + "/../VeskWideStrike.ttf", "Vesk Wide Strike", 20,
            {"A": (16, 16), "V": (4097, 1), "W": (3000, 1)})
# Outside the configured folder too: a collection of the regular and bold faces.
ttc = TTCollection()
ttc.fonts = [TTFont(out + "/VeskBox-Regular.ttf"), TTFont(out + "/VeskBox-Bold.ttf")]
ttc.save(out + "/../VeskBox.ttc")
